#include "core/Preview.h"

#include "core/FileList.h"

namespace quillfern {

void RefreshPreview(const FileList& files, FileList& preview, std::optional<CaseMode> mode)
{
    if (!mode) {
        preview.Clear();
        return;
    }
    // Each row keeps its folder part and has its name part converted, straight from the file
    // list's storage into the preview's.
    preview.AssignConverted(
        files,
        [](char16_t* name, qsizetype size, const void* context) {
            ConvertNameInPlace(name, size, *static_cast<const CaseMode*>(context));
        },
        &*mode);
}

void RefreshPreview(const FileList& files, FileList& preview, const QString& optionText)
{
    // The option cannot change during a refresh, so one derivation serves every entry.
    RefreshPreview(files, preview, CaseModeFromOption(optionText));
}

} // namespace quillfern
