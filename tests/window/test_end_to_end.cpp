#include "support/WindowDriving.h"
#include "support/WindowFixture.h"

#include "window/ActionContext.h"

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

using namespace editing;

namespace {

// A drag from a file manager: enter, hover, release, all on the list's surface.
void DropFiles(MainWindow& form, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QWidget* surface = Surface(form);
    const QPointF at(40, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &drop);
    Settle();
}

void Click(QPushButton& button)
{
    QTest::mouseClick(&button, Qt::LeftButton);
    Settle();
}

// Every file below a folder, as full paths in their case on disk.
QStringList FilesOnDisk(const QString& folder)
{
    QStringList paths;
    for (const QString& relative : FileNamesBelow(folder))
        paths << folder + u'/' + relative;
    return paths;
}

} // namespace

class EndToEnd : public WindowTest {};

TEST_F(EndToEnd, FillEditReorderAndRenameOnTheRealWindow)
{
    // The program's own sample files when the build has them, else a small set of our own.
    if (QFileInfo(BuiltProgramFolder() + QStringLiteral("/Samples")).isDir())
        InstallResource(QStringLiteral("Samples"));
    if (FileNamesBelow(install(QStringLiteral("Samples"))).isEmpty()) {
        install.write(QStringLiteral("Samples/a SAMPLE note.txt"));
        install.write(QStringLiteral("Samples/another_one.TXT"));
    }
    QStringList samples;
    for (const QString& name : QDir(install(QStringLiteral("Samples"))).entryList(QDir::Files | QDir::Hidden))
        samples << UserSamples(name); // start-up copies them into the user's data folder

    files.write(QStringLiteral("work/MIXED case.txt"), "one");
    files.write(QStringLiteral("work/plain.doc"), "two");
    files.write(QStringLiteral("work/inner/deep NAME.md"), "three");
    files.write(QStringLiteral("work/~skipped.txt"), "four");
    const QString dropped = files.write(QStringLiteral("loose/the dropped FILE.txt"), "five");
    const QByteArray contentBefore = ContentDigest(files.path()) + ContentDigest(install.path());

    // Start-up builds the sample list; the window opens with an empty list and UPPER CASE.
    MakeForm();
    ShowWindow(*form);
    ASSERT_TRUE(form->Files().Texts().isEmpty());
    ASSERT_EQ(form->CaseOptionText(), QStringLiteral("Change case in file name(s) to UPPER CASE"));

    // Load the samples, declining to open their folder.
    doubles.dialogs.msgBoxAnswers.push_back(Answer::No);
    Click(form->LoadSamplesButton());
    QStringList listed = form->Files().Texts();
    std::sort(listed.begin(), listed.end());
    std::sort(samples.begin(), samples.end());
    EXPECT_EQ(listed, samples);
    EXPECT_TRUE(doubles.opener.opened.isEmpty());

    // Add a whole folder, every extension.
    doubles.dialogs.inputAnswers.push_back(QStringLiteral("*"));
    doubles.dialogs.folderAnswers.push_back(files(QStringLiteral("work")));
    Click(form->AddFolderButton());
    EXPECT_EQ(form->Files().Count(), samples.size() + 3);
    EXPECT_FALSE(form->Files().Texts().contains(files(QStringLiteral("work/~skipped.txt"))));
    EXPECT_EQ(form->MousePointer(), Pointer::Default);

    // Drop a file from outside.
    DropFiles(*form, {dropped});
    ASSERT_EQ(form->Files().Texts().last(), dropped);
    ExpectPreviewInStep(*form);

    // Take the second entry out again; its file keeps its name.
    const QString removed = form->Files().Text(2);
    form->FileView().SetSelected(2);
    QTest::keyClick(&form->FileView(), Qt::Key_Delete);
    Settle();
    EXPECT_FALSE(form->Files().Texts().contains(removed));

    // Carry the first entry one row down.
    const QString first = form->Files().Text(1);
    const QString second = form->Files().Text(2);
    Press(*form, RowPoint(*form, 1));
    MoveTo(*form, RowPoint(*form, 2));
    Release(*form, RowPoint(*form, 2));
    EXPECT_EQ(form->Files().Text(1), second);
    EXPECT_EQ(form->Files().Text(2), first);

    // Proper Case, chosen with the keyboard on the option box.
    QTest::keyClick(&form->CaseOptions(), Qt::Key_Down);
    QTest::keyClick(&form->CaseOptions(), Qt::Key_Down);
    Settle();
    ASSERT_EQ(form->CaseOptionText(), QStringLiteral("Change case in file name(s) to Proper Case"));
    ExpectPreviewInStep(*form);
    const QStringList preview = PreviewRows(*form);
    const QStringList entries = form->Files().Texts();

    doubles.dialogs.Clear();
    Click(form->StartChangingButton());

    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList({QStringLiteral("Done.")}));
    EXPECT_EQ(form->MousePointer(), Pointer::Default);
    // Every listed file now carries its preview name, exactly; nothing else was renamed, and
    // no file lost or changed its contents.
    const QStringList onDisk = FilesOnDisk(files.path()) + FilesOnDisk(UserSamples());
    int changed = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (preview[i] == entries[i])
            continue;
        ++changed;
        EXPECT_FALSE(onDisk.contains(entries[i])) << entries[i].toStdString() << " kept its old name";
    }
    EXPECT_GE(changed, 4) << "the run had nothing to do";
    for (const QString& p : preview)
        EXPECT_TRUE(onDisk.contains(p)) << p.toStdString();
    EXPECT_TRUE(onDisk.contains(removed)) << "the removed entry's file was renamed";
    EXPECT_TRUE(onDisk.contains(files(QStringLiteral("work/~skipped.txt"))));
    EXPECT_EQ(onDisk.size(), samples.size() + 5);
    EXPECT_EQ(ContentDigest(files.path()) + ContentDigest(install.path()), contentBefore);
    EXPECT_EQ(ContentDigest(UserSamples()), ContentDigest(install(QStringLiteral("Samples"))));
}
