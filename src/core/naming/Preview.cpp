#include "core/naming/Preview.h"

#include "core/FileList.h"

namespace quillfern {

namespace {

struct Conversion {
    CaseMode mode;
    NameScope scope;
};

} // namespace

void RefreshPreview(const FileList& files, FileList& preview, std::optional<CaseMode> mode, NameScope scope)
{
    if (!mode) {
        preview.Clear();
        return;
    }
    // Each row keeps its folder part and has its name part converted, straight from the file
    // list's storage into the preview's.
    const Conversion conversion{*mode, scope};
    preview.AssignConverted(
        files,
        [](char16_t* name, qsizetype size, const void* context) {
            const auto& c = *static_cast<const Conversion*>(context);
            ConvertNameInPlace(name, size, c.mode, c.scope);
        },
        &conversion);
}

void RefreshPreview(const FileList& files, FileList& preview, const QString& optionText, NameScope scope)
{
    // The option cannot change during a refresh, so one derivation serves every entry.
    RefreshPreview(files, preview, CaseModeFromOption(optionText), scope);
}

} // namespace quillfern
