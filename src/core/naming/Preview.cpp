/*
 * Fills a FileList's new paths with each name converted under a case mode and scope, or clears
 * them when there is no mode. Both callers pack the mode and scope into a Conversion and hand
 * FileList the ConvertUnder callback with a pointer to it.
 */
#include "core/naming/Preview.h"

#include "core/FileList.h"

namespace quillfern {

namespace {

struct Conversion {
    CaseMode mode;
    NameScope scope;
};

// The context must point to a live Conversion; each caller passes one from its own stack frame.
void ConvertUnder(char16_t* name, qsizetype size, const void* context)
{
    const auto& c = *static_cast<const Conversion*>(context);
    ConvertNameInPlace(name, size, c.mode, c.scope);
}

} // namespace

void RefreshPreview(FileList& files, std::optional<CaseMode> mode, NameScope scope)
{
    if (!mode) {
        files.ClearNewPaths();
        return;
    }
    const Conversion conversion{*mode, scope};
    files.ConvertNames(ConvertUnder, &conversion);
}

void SetTextsInPreview(FileList& files, const std::vector<FileList::RowText>& rows, const QString& optionText, NameScope scope)
{
    const std::optional<CaseMode> mode = CaseModeFromOption(optionText);
    // An option text that names no mode sets the texts without converting them.
    if (!mode) {
        files.SetTexts(rows);
        return;
    }
    const Conversion conversion{*mode, scope};
    files.SetTexts(rows, ConvertUnder, &conversion);
}

void RefreshPreview(FileList& files, const QString& optionText, NameScope scope)
{
    // The option cannot change during a refresh, so one derivation serves every entry.
    RefreshPreview(files, CaseModeFromOption(optionText), scope);
}

} // namespace quillfern
