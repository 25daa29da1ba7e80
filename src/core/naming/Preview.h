#pragma once

#include "core/naming/CaseRules.h"

#include <QString>

#include <optional>

namespace quillfern {

class FileList;

// Gives every entry its new path: its folder part followed by its name part converted under the
// mode, in the scope's part of the name. No mode, no new paths.
void RefreshPreview(FileList& files, std::optional<CaseMode> mode, NameScope scope = NameScope::Whole);
// The same under the mode a case option text names.
void RefreshPreview(FileList& files, const QString& optionText, NameScope scope = NameScope::Whole);

} // namespace quillfern
