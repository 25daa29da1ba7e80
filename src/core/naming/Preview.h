#pragma once

#include "core/FileList.h"
#include "core/naming/CaseRules.h"

#include <QString>

#include <optional>
#include <vector>

namespace quillfern {

// Gives every entry its new path: its folder part followed by its name part converted under the
// mode, in the scope's part of the name. No mode, no new paths.
void RefreshPreview(FileList& files, std::optional<CaseMode> mode, NameScope scope = NameScope::Whole);
// The same under the mode a case option text names.
void RefreshPreview(FileList& files, const QString& optionText, NameScope scope = NameScope::Whole);
// Sets the texts of some rows (FileList::SetTexts) with the new paths the last refresh under the
// same option would give them; the other rows keep theirs.
void SetTextsInPreview(FileList& files, const std::vector<FileList::RowText>& rows, const QString& optionText,
    NameScope scope = NameScope::Whole);

} // namespace quillfern
