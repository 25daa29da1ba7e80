#include "window/AddFolder.h"

#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/intake/FolderScan.h"
#include "core/fs/PathStyle.h"
#include "core/Settings.h"
#include "ui/MarkedRows.h"
#include "window/ActionContext.h"
#include "window/Locations.h"
#include "window/WindowThread.h"
#include "window/WorkProgress.h"

#include <QTimer>

#include <memory>

namespace quillfern {

namespace {

constexpr QChar Sep = QChar(Separator(HostPathStyle()));

} // namespace

QString NothingFoundMessage(const QString& answer, const QString& folder)
{
    return QStringLiteral("No files with the extension \"") + answer + QStringLiteral("\" were found in ") + folder
        + QStringLiteral(" or its sub-folders.");
}

void AddFolder(ActionContext& context)
{
    Dialogs& dialogs = context.services.dialogs;
    UserSettings& settings = context.settings;
    Trap trap(dialogs, ErrorLocation::AddFolder);

    QString proposed;
    QString answer;
    trap.Do(100, [&] { proposed = settings.Get(SettingsKey::Extension, QStringLiteral("*")); });
    trap.Do(100, [&] { answer = dialogs.InputBox(ExtensionPrompt, QString(), proposed); });
    if (!answer.isEmpty())
        trap.Do(100, [&] { settings.Save(SettingsKey::Extension, answer); });

    // One dialog for the whole intake, once it lasts: the search for folders, their listing,
    // and the preview of what was added.
    std::unique_ptr<WorkProgress> progress;
    std::vector<ScanSkip> skipped;
    if (!answer.isEmpty()) {
        QString lastFolder;
        QString chosen;
        trap.Do(106, [&] { lastFolder = settings.Get(SettingsKey::LastFolder, QString()); });
        trap.Do(106, [&] { chosen = dialogs.BrowseFolder(context.window, FolderPrompt, lastFolder); });

        if (!chosen.isEmpty()) {
            lastFolder = chosen;
            trap.Do(334, [&] { settings.Save(SettingsKey::LastFolder, lastFolder); });
            trap.Do(110, [&] { context.busy.SetBusy(true); });
            progress = std::make_unique<WorkProgress>(context.window, &context.busy, QStringLiteral("Looking for folders"));

            // Several extensions are one pass over the folders: the first is kept from the search's
            // listings, the others read each folder again.
            const QStringList patterns = PatternsOfAnswer(answer);
            FolderListings listings(patterns.first());
            const int countBefore = context.files.Count();
            progress->LeaveListEditing();
            progress->Run([&] {
                WindowDialogs boxes(dialogs);
                Trap work(boxes, ErrorLocation::AddFolder);
                // Found here, listed by the window in batches.
                FoundRowsToWindow rows(context.files);
                QStringList folders;
                work.Do(112, [&] { folders.append(lastFolder + Sep); });
                work.Do(114, [&] {
                    // The search yields to this thread's events; a timer among them keeps the count.
                    QTimer pulse;
                    pulse.setInterval(WorkProgress::ServeEveryMs);
                    QObject::connect(&pulse, &QTimer::timeout, [&] { progress->Count(folders.size(), QStringLiteral("found")); });
                    pulse.start();
                    CollectSubFolders(folders, true, boxes, ErrorLocation::FolderScan, &listings);
                });
                // A failing attribute query counts as passed: the file is still taken. One folder
                // at a time, so that Stop ends after one.
                progress->SetLabel(QStringLiteral("Listing the folders"));
                for (qsizetype k = 0; k < folders.size(); ++k) {
                    progress->Step(k, folders.size());
                    if (progress->StopRequested())
                        break;
                    for (const QString& pattern : patterns)
                        AddFolderFiles(QStringList{folders[k]}, pattern, rows.Rows(), context.fs, work, WhenUnsure::Take,
                            pattern == listings.Pattern() ? &listings : nullptr);
                    rows.Send();
                }
                rows.Send(true);
            });
            skipped = listings.Skipped();
            trap.Do(132, [&] { context.busy.SetBusy(false); });
            if (!progress->StopRequested() && context.files.Count() == countBefore) {
                progress->Finish();
                trap.Do(132, [&] { dialogs.MsgBox(NothingFoundMessage(answer, lastFolder), BoxStyle{}, {}); });
            }
        }
    }
    if (progress)
        progress->LastPhase(QStringLiteral("Building the preview of %1 files").arg(GroupedNumber(context.files.Count())));
    trap.Do(134, [&] { RefreshPreview(context); });
    // What the scan left out is told once, after everything else.
    if (!skipped.empty()) {
        progress.reset();
        dialogs.MsgBox(ScanSkipsMessage(skipped), BoxStyle{}, QString());
    }
}

} // namespace quillfern
