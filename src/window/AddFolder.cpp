#include "window/AddFolder.h"

#include "core/ErrorTrap.h"
#include "core/FolderScan.h"
#include "core/PathStyle.h"
#include "core/Settings.h"
#include "window/ActionContext.h"

namespace quillfern {

namespace {

constexpr QChar Sep = QChar(Separator(HostPathStyle()));

} // namespace

void AddFolder(ActionContext& context)
{
    Dialogs& dialogs = context.services.dialogs;
    UserSettings& settings = context.settings;
    Trap trap(dialogs, ErrorLocation::AddFolder);

    QString proposed;
    QString answer;
    trap.Do(100, [&] { proposed = settings.Get(SettingsKey::Extension, QStringLiteral("*")); });
    trap.Do(100, [&] { answer = dialogs.InputBox(ExtensionPrompt, QString(), proposed); });
    if (trap.If(100, [&] { return !answer.isEmpty(); }))
        trap.Do(100, [&] { settings.Save(SettingsKey::Extension, answer); });

    if (!trap.If(102, [&] { return answer.isEmpty(); })) {
        QString lastFolder;
        QString chosen;
        trap.Do(106, [&] { lastFolder = settings.Get(SettingsKey::LastFolder, QString()); });
        trap.Do(106, [&] { chosen = dialogs.BrowseFolder(context.window, FolderPrompt, lastFolder); });

        if (!trap.If(108, [&] { return chosen.isEmpty(); })) {
            trap.Do(333, [&] { lastFolder = chosen; });
            trap.Do(334, [&] { settings.Save(SettingsKey::LastFolder, lastFolder); });
            trap.Do(110, [&] { context.busy.SetBusy(true); });

            QStringList folders;
            trap.Do(112, [&] { folders.append(lastFolder + Sep); });
            trap.Do(114, [&] { CollectSubFolders(folders, true, dialogs); });
            // A failing attribute query counts as passed: the file is still taken.
            AddFolderFiles(folders, QStringLiteral("*.") + ExtensionOfAnswer(answer), context.files, context.fs, trap, WhenUnsure::Take);
            trap.Do(132, [&] { context.busy.SetBusy(false); });
        }
    }
    trap.Do(134, [&] { RefreshPreview(context); });
}

} // namespace quillfern
