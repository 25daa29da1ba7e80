#include "core/Preview.h"

#include "core/FileList.h"

namespace quillfern {

void RefreshPreview(const FileList& files, FileList& preview, std::optional<CaseMode> mode)
{
    preview.Clear();
    if (!mode)
        return;
    const int n = files.Count();
    for (int i = 1; i <= n; ++i) {
        const QString path = files.Text(i);
        const QString name = GetNamePart(path);
        // The folder part is what precedes the name part.
        preview.Add(QStringView(path).left(path.size() - name.size()), ConvertName(name, *mode));
    }
}

void RefreshPreview(const FileList& files, FileList& preview, const QString& optionText)
{
    // The option cannot change during a refresh, so one derivation serves every entry.
    RefreshPreview(files, preview, CaseModeFromOption(optionText));
}

} // namespace quillfern
