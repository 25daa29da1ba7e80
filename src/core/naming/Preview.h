#pragma once

#include "core/naming/CaseRules.h"

#include <QString>

#include <optional>

namespace quillfern {

class FileList;

// Rebuilds the preview from the file list: row i is entry i's folder part followed by its name
// part converted under the mode, in the scope's part of the name. No mode, no rows.
void RefreshPreview(const FileList& files, FileList& preview, std::optional<CaseMode> mode,
    NameScope scope = NameScope::Whole);
// The same under the mode a case option text names.
void RefreshPreview(const FileList& files, FileList& preview, const QString& optionText,
    NameScope scope = NameScope::Whole);

} // namespace quillfern
