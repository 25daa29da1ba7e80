// A run long enough goes side by side, each folder's files renamed by one lane. What anyone can
// see of it must be what the run in list order shows: the same outcomes and boxes in the same
// order, the same names on disk, a stop at one place in the list, an undo of exactly that.

#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/fs/NarrowFs.h"
#include "core/naming/Preview.h"
#include "core/run/EntryLoop.h"
#include "core/run/RenameRun.h"
#include "core/run/UndoChange.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace quillfern;

namespace {

// Everything a run tells, in order, with paths relative to the tree.
class Recording : public RenameObserver {
public:
    explicit Recording(QString root) : root_(std::move(root) + u'/') {}

    QStringList events;
    int stopFrom = 0; // asks to stop once this many entries were told (0: never)

    void Starting(int entry, int total) override
    {
        told_ = entry;
        events << QStringLiteral("start %1 of %2").arg(entry).arg(total);
    }
    void Renamed(const QString& path, const QString& newPath) override
    {
        events << QStringLiteral("renamed %1 > %2").arg(Rel(path), Rel(newPath));
    }
    void Failed(const QString& path, const QString& newPath, const QString& description) override
    {
        events << QStringLiteral("failed %1 > %2: %3").arg(Rel(path), Rel(newPath), description);
    }
    void Skipped(const QString& path, const QString&, const QString& reason) override
    {
        events << QStringLiteral("skipped %1: %2").arg(Rel(path), reason);
    }
    void Unchanged(const QString& path) override { events << QStringLiteral("unchanged %1").arg(Rel(path)); }
    bool StopRequested() override { return stopFrom > 0 && told_ >= stopFrom; }

    Trap::Reporter Boxes()
    {
        return [this](const QString& description, int step) { events << QStringLiteral("box %1: %2").arg(step).arg(description); };
    }

private:
    QString Rel(QString path) const { return path.remove(root_); }
    QString root_;
    int told_ = 0;
};

// Every name under a folder, relative to it, sorted.
QStringList Tree(const QString& root)
{
    QStringList names;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(root.size() + 1);
    names.sort();
    return names;
}

constexpr int kFolders = 6;
constexpr int kPerFolder = 60;

QString Listed(int folder, int file)
{
    return QStringLiteral("folder %1/file %2.txt").arg(QChar(u'a' + folder)).arg(file, 2, 10, QChar(u'0'));
}

} // namespace

class SideBySide : public ::testing::Test {
protected:
    void TearDown() override
    {
        sideBySideFromForTest = -1;
        laneThreadsForTest = -1;
        NarrowFs::beforeRenameForTest = nullptr;
    }

    // Six folders of sixty files, listed in folder order or going round the folders, with what
    // goes wrong in a real run: a name taken by a file not listed, a file gone since it was
    // listed, a file that already has its new name, one left alone.
    QString MakeTree(TempDir& dir, FileList& list, bool roundTheFolders)
    {
        for (int f = 0; f < kFolders; ++f)
            for (int i = 0; i < kPerFolder; ++i)
                dir.write(Listed(f, i), QByteArray::number(f * 100 + i));
        dir.write(QStringLiteral("folder b/FILE 05.TXT"), "not listed");
        dir.write(QStringLiteral("folder e/FILE 20.TXT"), "already upper");
        QFile::remove(dir(Listed(4, 20)));
        for (int n = 0; n < kFolders * kPerFolder; ++n) {
            const int f = roundTheFolders ? n % kFolders : n / kPerFolder;
            const int i = roundTheFolders ? n / kFolders : n % kPerFolder;
            list.Add(f == 4 && i == 20 ? dir(QStringLiteral("folder e/FILE 20.TXT")) : dir(Listed(f, i)));
        }
        RefreshPreview(list, CaseMode::UpperCase);
        QFile::remove(dir(Listed(2, 10)));
        return dir.path();
    }

    // Runs the list on `lanes` (1: in list order); returns what it told.
    QStringList RunOn(int lanes, const QString& root, FileList& list, int stopFrom = 0)
    {
        sideBySideFromForTest = lanes > 1 ? 2 : 0;
        Recording told(root);
        told.stopFrom = stopFrom;
        Trap trap(told.Boxes());
        const LeaveAlone leaveAlone = [](int entry) { return entry == 7 ? QStringLiteral("marked beforehand") : QString(); };
        RenameListedFiles(list, NarrowFs::Host(), trap, &told, leaveAlone);
        sideBySideFromForTest = -1;
        return told.events;
    }

    TempDataHome data;
};

TEST_F(SideBySide, TellsEveryOutcomeAndBoxInListOrderAndLeavesTheDiskAsTheRunInOrderDoes)
{
    for (const bool roundTheFolders : {false, true}) {
        SCOPED_TRACE(roundTheFolders ? "going round the folders" : "in folder order");
        TempDir inOrder, sideBySide;
        FileList first, second;
        const QStringList serial = RunOn(1, MakeTree(inOrder, first, roundTheFolders), first);
        const QStringList lanes = RunOn(2, MakeTree(sideBySide, second, roundTheFolders), second);

        EXPECT_EQ(lanes.join(u'\n').toStdString(), serial.join(u'\n').toStdString());
        EXPECT_EQ(Tree(sideBySide.path()), Tree(inOrder.path()));
        // The run met each fault it was given.
        EXPECT_EQ(serial.filter(QStringLiteral("box ")).size(), 2) << serial.filter(QStringLiteral("box ")).join(u'\n').toStdString();
        EXPECT_EQ(serial.filter(QStringLiteral("unchanged ")).size(), 1);
        EXPECT_EQ(serial.filter(QStringLiteral("skipped ")).size(), 1);
        EXPECT_EQ(serial.filter(QStringLiteral("renamed ")).size(), kFolders * kPerFolder - 4);
    }
}

// Where no thread, or only one, can be started for a lane, the run still renames every file and
// tells it as the run in order does.
TEST_F(SideBySide, ARunWithoutThreadsForItsLanesGoesOnWithThoseItHas)
{
    TempDir inOrder;
    FileList first;
    const QStringList serial = RunOn(1, MakeTree(inOrder, first, true), first);
    for (const int threads : {0, 1}) {
        SCOPED_TRACE(threads);
        TempDir dir;
        FileList list;
        const QString root = MakeTree(dir, list, true);
        laneThreadsForTest = threads;
        EXPECT_EQ(RunOn(2, root, list).join(u'\n').toStdString(), serial.join(u'\n').toStdString());
        laneThreadsForTest = -1;
        EXPECT_EQ(Tree(root), Tree(inOrder.path()));
    }
}

TEST_F(SideBySide, ABoxHoldsEveryLaneUntilItIsAnswered)
{
    TempDir dir;
    FileList list;
    const QString root = MakeTree(dir, list, false);
    sideBySideFromForTest = 2;

    static std::mutex lock;
    static std::condition_variable renamedMeanwhile;
    static bool boxOpen = false;
    static int renamesWhileOpen = 0;
    NarrowFs::beforeRenameForTest = [](const QByteArray&) {
        std::lock_guard<std::mutex> guard(lock);
        if (boxOpen) {
            ++renamesWhileOpen;
            renamedMeanwhile.notify_all();
        }
    };
    int boxes = 0;
    // While the box is up the lanes have entries waiting in other folders; one that went on
    // would begin a rename well within the time the box stays.
    Trap trap([&](const QString&, int) {
        ++boxes;
        std::unique_lock<std::mutex> guard(lock);
        boxOpen = true;
        renamedMeanwhile.wait_for(guard, std::chrono::milliseconds(300), [] { return renamesWhileOpen > 0; });
        boxOpen = false;
    });
    Recording told(root);
    RenameListedFiles(list, NarrowFs::Host(), trap, &told);

    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(renamesWhileOpen, 0);
    EXPECT_EQ(told.events.filter(QStringLiteral("renamed ")).size(), kFolders * kPerFolder - 3);
}

TEST_F(SideBySide, AStopEndsTheRunAtOnePlaceInTheListAndTheUndoTurnsBackExactlyThat)
{
    for (const bool roundTheFolders : {false, true}) {
        SCOPED_TRACE(roundTheFolders ? "going round the folders" : "in folder order");
        TempDir dir;
        FileList list;
        const QString root = MakeTree(dir, list, roundTheFolders);
        const QStringList before = Tree(root);
        const QStringList events = RunOn(2, root, list, 100);

        // Told in order from the first entry, with none missing, up to where it stopped.
        const QStringList starts = events.filter(QStringLiteral("start "));
        ASSERT_GE(starts.size(), 100);
        for (int i = 0; i < starts.size(); ++i)
            ASSERT_EQ(starts[i].toStdString(), QStringLiteral("start %1 of %2").arg(i + 1).arg(list.Count()).toStdString());
        // On disk, every entry up to there is as it was told, and no entry after it was renamed.
        const int reached = int(starts.size());
        const QStringList renamedTold = events.filter(QStringLiteral("renamed "));
        for (int entry = 1; entry <= list.Count(); ++entry) {
            const QString path = list.Text(entry);
            const QString rel = path.mid(root.size() + 1);
            const bool renamed = path != list.NewPath(entry) && QFileInfo::exists(list.NewPath(entry)) && !QFileInfo::exists(path);
            const bool toldRenamed = renamedTold.contains(QStringLiteral("renamed %1 > %2").arg(rel, list.NewPath(entry).mid(root.size() + 1)));
            if (entry <= reached)
                EXPECT_EQ(renamed, toldRenamed) << entry << " " << rel.toStdString();
            else
                EXPECT_FALSE(renamed) << entry << " " << rel.toStdString();
        }

        Recording undone(root);
        Trap trap(undone.Boxes());
        const Reversal reversal = ReverseLastChange(NarrowFs::Host(), trap, ReverseWhat::Undo, &undone);
        EXPECT_TRUE(reversal.found);
        EXPECT_EQ(int(reversal.renamed.size()), int(events.filter(QStringLiteral("renamed ")).size()));
        EXPECT_EQ(Tree(root), before);
    }
}
