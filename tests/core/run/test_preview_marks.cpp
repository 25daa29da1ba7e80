#include "core/fs/CodePage.h"
#include "core/run/ConflictCheck.h"
#include "core/FileList.h"
#include "core/fs/NarrowFs.h"
#include "ui/ListView.h"
#include "ui/MarkedRows.h"
#include "window/MainWindow.h"
#include "window/MovedFiles.h"
#include "window/PreviewMarks.h"
#include "window/StartChanging.h"
#include "support/WindowFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

namespace {

const QString Micro = QStringLiteral("\u00b5");

} // namespace

class PreviewMarksTest : public WindowTest {
protected:
    MainWindow& Window()
    {
        if (!form)
            MakeForm();
        return *form;
    }

    void List(const QStringList& paths, int option = 0)
    {
        MainWindow& f = Window();
        f.CaseOptions().setCurrentIndex(option);
        for (const QString& p : paths)
            f.Files().Add(p);
        f.RefreshPreview();
        Settle();
    }

    void Settle()
    {
        QDeadlineTimer deadline(10000);
        while (!Window().Marks().Settled() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(Window().Marks().Settled());
    }

    std::optional<RowMark> Mark(int row) { return Window().Marks().MarkOf(row); }
};

TEST_F(PreviewMarksTest, EachConflictClassIsMarkedWithItsReasonAndCounted)
{
    const bool canShowMicro = NarrowFs::Host().codePage().CanCarry(Micro)
        && !NarrowFs::Host().codePage().CanCarry(Micro.toUpper());
    const QString twinLower = files.write(QStringLiteral("twins/a.txt"));
    const QString twinUpper = files.write(QStringLiteral("twins/A.TXT"));
    const QString underFolder = files.write(QStringLiteral("held/b.txt"));
    ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("held/B.TXT"))));
    const QString twice = files.write(QStringLiteral("dup/c.txt"));
    const QString unchanged = files.write(QStringLiteral("same/D.TXT"));
    const QString plain = files.write(QStringLiteral("plain/e.txt"));
    QStringList paths{twinLower, twinUpper, underFolder, twice, twice, unchanged, plain};
    if (canShowMicro)
        paths << files.write(QStringLiteral("code/") + Micro + QStringLiteral("m.txt"));

    List(paths);

    std::vector<RowMark> expected{RowMark::SameTarget, RowMark::SameTarget, RowMark::HeldOnDisk,
        RowMark::ListedTwice, RowMark::ListedTwice, RowMark::Unchanged, RowMark::Changes};
    if (canShowMicro)
        expected.push_back(RowMark::CannotCarry);
    for (int row = 0; row < paths.size(); ++row)
        EXPECT_EQ(Mark(row), expected[static_cast<std::size_t>(row)]) << paths[row].toStdString();

    const QString counts = canShowMicro ? QStringLiteral("1 change \u00b7 6 conflicts \u00b7 1 unchanged")
                                        : QStringLiteral("1 change \u00b7 5 conflicts \u00b7 1 unchanged");
    EXPECT_EQ(Window().Marks().Counts(), counts);
    EXPECT_EQ(Window().Marks().Header().toolTip(), counts);
    // The column keeps its own title.
    EXPECT_EQ(Window().PreviewView().ColumnHeaderText(1), QStringLiteral("Preview"));

    // The tooltip says why; the full path comes first.
    EXPECT_EQ(MarkedRowDelegate::ToolTip(Window().Preview().Text(3), Mark(2)),
        Window().Preview().Text(3) + u'\n' + MarkReason(RowMark::HeldOnDisk));
    EXPECT_FALSE(MarkReason(RowMark::SameTarget).isEmpty());
    EXPECT_NE(MarkReason(RowMark::SameTarget), MarkReason(RowMark::HeldOnDisk));

    // The run settles the marked rows first: one question, and on Yes the others are renamed,
    // the marked ones stay as they are without an error box, and the summary lists them.
    const int conflicts = canShowMicro ? 6 : 5;
    const QStringList before = FileNamesBelow(files.path());
    doubles.dialogs.Clear();
    doubles.dialogs.msgBoxAnswers.push_back(Answer::Yes);
    Window().StartChanging();
    EXPECT_EQ(doubles.dialogs.MessageTexts(),
        (QStringList{ConflictQuestion(conflicts, int(paths.size())), QStringLiteral("Done.")}));
    EXPECT_EQ(doubles.dialogs.transcript.front().style, (BoxStyle{BoxButtons::YesNo, BoxIcon::Question}));
    EXPECT_TRUE(doubles.dialogs.MessageTexts().first().startsWith(
        QStringLiteral("%1 of %2 files cannot be renamed").arg(conflicts).arg(paths.size())));
    const DialogRecord& summary = doubles.dialogs.transcript.back();
    ASSERT_EQ(summary.kind, DialogRecord::Kind::RunSummary);
    EXPECT_TRUE(summary.text.endsWith(QStringLiteral(" renamed, %1 skipped").arg(conflicts))) << summary.text.toStdString();
    EXPECT_TRUE(summary.details.contains(twinLower + QStringLiteral(" \u2192 ")));
    EXPECT_TRUE(summary.details.contains(QStringLiteral("skipped: ") + MarkReason(RowMark::HeldOnDisk)));
    QStringList after = before;
    after.replace(after.indexOf(QStringLiteral("plain/e.txt")), QStringLiteral("plain/E.TXT"));
    after.sort();
    EXPECT_EQ(FileNamesBelow(files.path()), after) << "only the unmarked row was renamed";
}

TEST_F(PreviewMarksTest, NoToTheConflictQuestionRenamesNothingAndNoConflictAsksNothing)
{
    const QString a = files.write(QStringLiteral("a.txt"));
    const QString b = files.write(QStringLiteral("b.txt"));
    List({a, a, b});
    const QStringList before = FileNamesBelow(files.path());
    doubles.dialogs.Clear();
    Window().StartChanging(); // the scripted box answers No
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{ConflictQuestion(2, 3)});
    EXPECT_EQ(FileNamesBelow(files.path()), before);

    // Without a marked row the run goes as it always has: no question, "Done.", no summary.
    Window().ClearList();
    List({b});
    doubles.dialogs.Clear();
    Window().StartChanging();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("Done.")});
    EXPECT_EQ(doubles.dialogs.transcript.size(), 1u);
    EXPECT_TRUE(QFile::exists(files(QStringLiteral("B.TXT"))));
}

TEST_F(PreviewMarksTest, ConflictRowsAreDrawnRedAndUnchangedRowsDimmed)
{
    const QString a = files.write(QStringLiteral("a.txt"));
    const QString same = files.write(QStringLiteral("SAME.TXT"));
    List({a, a, same});
    Window().resize(Window().size());
    Window().show();
    ListView& view = Window().PreviewView();
    const QImage shot = view.viewport()->grab().toImage();
    const QRect conflictRow = view.visualRect(Window().Preview().index(0));
    const QColor background = shot.pixelColor(conflictRow.left() + 1, conflictRow.center().y());
    EXPECT_EQ(background, MarkedRowDelegate::ConflictBackground());

    // The dimmed row has no text pixels darker than its grey (no black text); the conflict row
    // has red ones.
    auto hasPixel = [&](const QRect& r, auto&& wanted) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (wanted(shot.pixelColor(x, y)))
                    return true;
        return false;
    };
    const QRect sameRow = view.visualRect(Window().Preview().index(2));
    const int dimmed = MarkedRowDelegate::DimmedText().lightness();
    EXPECT_TRUE(hasPixel(sameRow, [&](const QColor& c) { return c.lightness() <= dimmed + 10; })) << "no text drawn";
    EXPECT_FALSE(hasPixel(sameRow, [&](const QColor& c) { return c.lightness() < dimmed - 20; }));
    EXPECT_TRUE(hasPixel(conflictRow, [](const QColor& c) { return c.red() > 120 && c.green() < 60 && c.blue() < 60; }));
}

TEST_F(PreviewMarksTest, CountsFollowTheListAndVanishWhenItIsEmpty)
{
    Window();
    Settle();
    EXPECT_EQ(Window().Marks().Counts(), QString());
    const QString a = files.write(QStringLiteral("a.txt"));
    List({a});
    EXPECT_EQ(Window().Marks().Counts(), QStringLiteral("1 change"));
    // After the run the file already has its new name: the row is done, and so says the header.
    Window().StartChanging();
    Settle();
    EXPECT_EQ(Mark(0), RowMark::Done) << "compared with the name on disk now, not the listed one";
    EXPECT_EQ(Window().Marks().Counts(), QStringLiteral("1 done"));
    // Another case would rename it again: not dimmed, and the next run does it.
    Window().CaseOptions().setCurrentIndex(3);
    Settle();
    EXPECT_EQ(Mark(0), RowMark::Changes);
    Window().CaseOptions().setCurrentIndex(0);
    Settle();
    EXPECT_EQ(Mark(0), RowMark::Done);
    // After the undo the file has its listed name again: it changes once more.
    Window().UndoLastChange();
    Settle();
    ASSERT_TRUE(QFile::exists(a));
    EXPECT_EQ(Mark(0), RowMark::Changes);
    EXPECT_EQ(Window().Marks().Counts(), QStringLiteral("1 change"));
    Window().ClearList();
    Settle();
    EXPECT_EQ(Window().Marks().Counts(), QString());
    EXPECT_EQ(Window().Marks().Header().toolTip(), QString());
}

TEST_F(PreviewMarksTest, OnACaseSensitiveFolderTheMarksAgreeWithTheRun)
{
    // On ext4 and its kind, b.TXT and B.txt are two files. The run never lets a new name
    // stand beside another entry that differs only in case (on such a folder it would be one
    // file), so the marks compare names on disk and the list's targets without case there too.
    const QString resembled = files.write(QStringLiteral("kept/b.TXT"), "b");
    files.write(QStringLiteral("kept/B.txt"), "B");
    const QString upperTwin = files.write(QStringLiteral("twins/X.txt"));
    const QString lowerTwin = files.write(QStringLiteral("twins/y.txt"));
    const QString same = files.write(QStringLiteral("same/c.txt"));
    files.write(QStringLiteral("same/C.TXT"));

    // Lower case: b.txt resembles B.txt; x.txt and y.txt clash with nothing; c.txt stays.
    List({resembled, upperTwin, lowerTwin, same}, 1);
    EXPECT_EQ(Mark(0), RowMark::HeldOnDisk);
    EXPECT_EQ(Mark(1), RowMark::Changes);
    EXPECT_EQ(Mark(2), RowMark::Unchanged);
    EXPECT_EQ(Mark(3), RowMark::Unchanged);

    doubles.dialogs.Clear();
    doubles.dialogs.msgBoxAnswers.push_back(Answer::Yes);
    Window().StartChanging();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), (QStringList{ConflictQuestion(1, 4), QStringLiteral("Done.")}))
        << "the marked row is settled by the question, not refused by the run";
    const auto namesIn = [&](const char* folder) {
        QStringList names = QDir(files(QString::fromLatin1(folder))).entryList(QDir::Files);
        names.sort();
        return names;
    };
    EXPECT_EQ(namesIn("kept"), (QStringList{QStringLiteral("B.txt"), QStringLiteral("b.TXT")}));
    EXPECT_EQ(namesIn("twins"), (QStringList{QStringLiteral("x.txt"), QStringLiteral("y.txt")}));
}

namespace {

// The same check with texts made as it asks for them: each a fresh copy, gone by the next row.
ConflictReport CheckMade(const QStringList& sources, const QStringList& targets, const CodePage& page, bool caseInsensitive)
{
    return CheckConflicts(std::min(sources.size(), targets.size()), [&](qsizetype row, QString* source, QString* target) {
        *source = QString(sources[row].constData(), sources[row].size());
        if (target)
            *target = QString(targets[row].constData(), targets[row].size());
    }, page, caseInsensitive);
}

} // namespace

TEST(ConflictCheck, CaseSensitivityDecidesWhatNamesTheSameFile)
{
    TempDir dir;
    const QString listed = dir.write(QStringLiteral("x/a.txt"));
    dir.write(QStringLiteral("x/a.TXT")); // on a case-insensitive system, the same name as A.TXT
    const QString target = dir(QStringLiteral("x/A.TXT"));
    const CodePage& page = NarrowFs::Host().codePage();

    struct Case {
        bool caseInsensitive;
        QStringList sources;
        QStringList targets;
        std::vector<RowMark> marks;
    };
    const QString alone = dir.write(QStringLiteral("y/a.txt"));
    const QString aloneOtherCase = dir(QStringLiteral("y/A.txt"));
    const QString aloneTarget = dir(QStringLiteral("y/A.TXT"));
    const Case cases[] = {
        {true, {listed}, {target}, {RowMark::HeldOnDisk}},
        {false, {listed}, {target}, {RowMark::Changes}},
        {true, {alone, aloneOtherCase}, {aloneTarget, aloneTarget}, {RowMark::ListedTwice, RowMark::ListedTwice}},
        {false, {alone, aloneOtherCase}, {aloneTarget, aloneTarget}, {RowMark::SameTarget, RowMark::SameTarget}},
        {true, {alone}, {aloneTarget}, {RowMark::Changes}},
        {true, {listed}, {listed}, {RowMark::Unchanged}},
        {true, {dir(QStringLiteral("gone/a.txt"))}, {dir(QStringLiteral("gone/A.TXT"))}, {RowMark::Changes}},
        {true, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const ConflictReport report = CheckConflicts(c.sources, c.targets, page, c.caseInsensitive);
        EXPECT_EQ(report.marks, c.marks) << c.caseInsensitive << " " << c.sources.join(u',').toStdString();
        EXPECT_EQ(CheckMade(c.sources, c.targets, page, c.caseInsensitive).marks, c.marks)
            << "made on demand: " << c.caseInsensitive << " " << c.sources.join(u',').toStdString();
    }
    EXPECT_EQ(CountsLine(CheckConflicts({}, {}, page), QLocale::c()), QString());
}

TEST(ConflictCheck, NamesBeyondAsciiFoldAndRowsOfOneFolderMeetWhereverTheyStand)
{
    TempDir dir;
    const CodePage& page = NarrowFs::Host().codePage();
    const QString small = dir.write(QStringLiteral("u/\u00e4.txt"));
    dir.write(QStringLiteral("u/\u00c4.txt")); // another file on a case-sensitive file system
    const QString smallE = dir.write(QStringLiteral("v/\u00e9.txt"));
    const QString bigE = dir(QStringLiteral("v/\u00c9.txt")); // not on disk
    const QString bigETarget = dir(QStringLiteral("v/\u00c9.TXT"));
    ASSERT_TRUE(QDir().mkpath(dir(QStringLiteral("w/\u00d6L"))));
    const QString oil = dir.write(QStringLiteral("w/\u00f6l"));
    const QString p = dir.write(QStringLiteral("p/a.txt"));
    const QString q = dir.write(QStringLiteral("q/a.txt"));
    const QString qb = dir.write(QStringLiteral("q/b.txt"));
    const QString gone = dir(QStringLiteral("gone/a.txt"));
    const QString goneOtherCase = dir(QStringLiteral("gone/A.txt"));
    const QString goneTarget = dir(QStringLiteral("gone/A.TXT"));
    const auto upper = [](const QString& path) { return path.left(path.lastIndexOf(u'/') + 1) + path.mid(path.lastIndexOf(u'/') + 1).toUpper(); };

    struct Case {
        bool caseInsensitive;
        QStringList sources;
        QStringList targets;
        std::vector<RowMark> marks;
    };
    const Case cases[] = {
        // Ä.txt holds the name ä.txt would take, once case is folded beyond ASCII.
        {true, {small}, {upper(small)}, {RowMark::HeldOnDisk}},
        {false, {small}, {upper(small)}, {RowMark::Changes}},
        // É.txt, missing, stands for é.txt on disk.
        {true, {smallE, bigE}, {bigETarget, bigETarget}, {RowMark::ListedTwice, RowMark::ListedTwice}},
        {false, {smallE, bigE}, {bigETarget, bigETarget}, {RowMark::SameTarget, RowMark::SameTarget}},
        {true, {oil}, {upper(oil)}, {RowMark::HeldOnDisk}},
        // The rows of a folder need not stand together.
        {true, {p, q, p, q, upper(q)}, {upper(p), upper(q), upper(p), upper(q), upper(q)},
            {RowMark::ListedTwice, RowMark::ListedTwice, RowMark::ListedTwice, RowMark::ListedTwice, RowMark::ListedTwice}},
        {true, {q, p, qb}, {upper(q), upper(p), upper(q)}, {RowMark::SameTarget, RowMark::Changes, RowMark::SameTarget}},
        // Files not on disk are the same file only under the same name.
        {true, {gone, q, gone}, {goneTarget, upper(q), goneTarget}, {RowMark::ListedTwice, RowMark::Changes, RowMark::ListedTwice}},
        {true, {gone, goneOtherCase}, {goneTarget, goneTarget}, {RowMark::SameTarget, RowMark::SameTarget}},
        {true, {QStringLiteral("a.txt")}, {QStringLiteral("A.TXT")}, {RowMark::Changes}},
    };
    for (const Case& c : cases) {
        const ConflictReport report = CheckConflicts(c.sources, c.targets, page, c.caseInsensitive);
        EXPECT_EQ(report.marks, c.marks) << c.caseInsensitive << " " << c.sources.join(u',').toStdString();
        EXPECT_EQ(CheckMade(c.sources, c.targets, page, c.caseInsensitive).marks, c.marks)
            << "made on demand: " << c.caseInsensitive << " " << c.sources.join(u',').toStdString();
    }
}

// Capitals from A to Z fold in the word-at-a-time road too (names of eight or more code units):
// the new name held on disk in lower case is a conflict whatever the letter, and a name of
// neighbouring signs ('@', '[') is left as it is.
TEST(ConflictCheck, EveryCapitalFromAToZFoldsFourAtATime)
{
    TempDir dir;
    const CodePage& page = NarrowFs::Host().codePage();
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        SCOPED_TRACE(char(letter));
        const QString capitals(8, QChar(letter));
        const QString lower = capitals.toLower();
        const QString folder = QStringLiteral("c%1/").arg(int(letter));
        const QString listed = dir.write(folder + lower + QStringLiteral(".txt"));
        dir.write(folder + lower + QStringLiteral(".TXT")); // another file under a case-sensitive file system
        const ConflictReport report = CheckConflicts({listed}, {dir(folder + capitals + QStringLiteral(".TXT"))}, page, true);
        EXPECT_EQ(report.marks, std::vector<RowMark>{RowMark::HeldOnDisk});
    }
    for (const char16_t sign : {u'@', u'['}) {
        SCOPED_TRACE(char(sign));
        const QString name(8, QChar(sign));
        const QString folder = QStringLiteral("s%1/").arg(int(sign));
        const QString listed = dir.write(folder + QStringLiteral("x") + name + QStringLiteral(".txt"));
        // What the sign would read as, were it folded like a capital: '`', '{'.
        dir.write(folder + QStringLiteral("x") + QString(8, QChar(char16_t(sign + 32))) + QStringLiteral(".txt"));
        const ConflictReport report = CheckConflicts({listed}, {dir(folder + QStringLiteral("X") + name + QStringLiteral(".TXT"))}, page, true);
        EXPECT_EQ(report.marks, std::vector<RowMark>{RowMark::Changes});
    }
}

TEST_F(PreviewMarksTest, RowsElideInTheMiddleAndTheListsScrollTogether)
{
    QStringList paths;
    const QString deep = QStringLiteral("a-rather-long-folder-name/another-long-folder-name/yet-another-folder/");
    for (int i = 0; i < 200; ++i)
        paths << files.write(deep + QStringLiteral("holiday photo number %1.jpg").arg(i, 3, 10, QChar(u'0')));
    List(paths);
    Window().show();

    for (ListView* view : {&Window().FileView(), &Window().PreviewView()}) {
        EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
        const QModelIndex index = view->Shown().index(7);
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QString text = index.data().toString();
        const QString shown = ElidedRowText(text, view->font(), view->visualRect(index).width() - 2 * margin);
        const QString name = text.mid(text.lastIndexOf(u'/') + 1);
        EXPECT_LT(shown.size(), text.size()) << "the path fits; the test needs a longer one";
        EXPECT_TRUE(shown.endsWith(name)) << shown.toStdString();
    }

    Window().FileView().verticalScrollBar()->setValue(60);
    EXPECT_EQ(Window().PreviewView().verticalScrollBar()->value(), 60);
    Window().PreviewView().verticalScrollBar()->setValue(120);
    EXPECT_EQ(Window().FileView().verticalScrollBar()->value(), 120);
}

// Over any row the tooltip gives its full path, its mark's reason, and the list's own hint (the
// file list's "Drag and drop files here. ..."); a conflict row shows a sign before its text
// while the entry stays as it is; both headers align their titles alike.
TEST_F(PreviewMarksTest, RowTooltipsCarryTheListsHintConflictsShowASignAndHeadersAlignAlike)
{
    const QString a = files.write(QStringLiteral("a.txt"));
    const QString b = files.write(QStringLiteral("b.txt"));
    List({a, a, b});
    Window().show();
    const QString hint = Window().FileView().toolTip();
    ASSERT_TRUE(hint.startsWith(QStringLiteral("Drag and drop files here. Double-click item to remove it.")));

    auto tooltipOver = [](ListView& view, int row) {
        const QPoint at = view.visualRect(view.model()->index(row, 0)).center();
        QHelpEvent e(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &e);
        const QString text = QToolTip::text();
        QToolTip::hideText();
        return text;
    };
    EXPECT_EQ(tooltipOver(Window().FileView(), 2), b + u'\n' + hint);
    EXPECT_EQ(tooltipOver(Window().FileView(), 0), a + u'\n' + hint);
    EXPECT_EQ(tooltipOver(Window().PreviewView(), 0), Window().Preview().Text(1) + u'\n' + MarkReason(RowMark::ListedTwice));
    EXPECT_EQ(tooltipOver(Window().PreviewView(), 2), Window().Preview().Text(3));

    ASSERT_EQ(Mark(0), RowMark::ListedTwice);
    EXPECT_EQ(MarkedRowDelegate::ShownText(QStringLiteral("x"), Mark(0)), MarkedRowDelegate::ConflictSign() + u'x');
    EXPECT_EQ(MarkedRowDelegate::ShownText(QStringLiteral("x"), RowMark::Unchanged), QStringLiteral("x"));
    EXPECT_EQ(MarkedRowDelegate::ShownText(QStringLiteral("x"), RowMark::Changes), QStringLiteral("x"));
    EXPECT_FALSE(Window().Preview().Text(1).startsWith(MarkedRowDelegate::ConflictSign()));

    const Qt::Alignment fileHeader = Window().FileView().header()->defaultAlignment() & Qt::AlignHorizontal_Mask;
    EXPECT_EQ(fileHeader, Qt::AlignLeft);
    EXPECT_EQ(Window().PreviewView().header()->defaultAlignment() & Qt::AlignHorizontal_Mask, fileHeader);
}

namespace {

std::optional<QString> WhereNow(const MovedFiles& moved, const QString& listed)
{
    const qsizetype cut = listed.lastIndexOf(u'/') + 1;
    QString now;
    if (!moved.Find(moved.KnownFolder(QStringView(listed).left(cut)), QStringView(listed).mid(cut), &now))
        return std::nullopt;
    return now;
}

} // namespace

// The marks' record of where the window's renames took each listed file.
TEST(MovedFiles, KeepsEachMoveFollowsReversalsAndSurvivesCompaction)
{
    MovedFiles moved;
    const QString wide = QStringLiteral("/d/\u0141\u00f3d\u017a/Zdj\u0119cie.JPG");
    moved.Set(QStringLiteral("/d/a/One.txt"), QStringLiteral("/d/a/one.txt"));
    moved.Set(wide, QStringLiteral("/d/\u0141\u00f3d\u017a/zdj\u0119cie.jpg"));
    moved.Set(QStringLiteral("/d/a/Two.txt"), QStringLiteral("/d/b/two.txt")); // another folder
    moved.Set(QStringLiteral("/d/a/Same.txt"), QStringLiteral("/d/a/Same.txt")); // no move: nothing kept
    EXPECT_EQ(moved.Size(), 3u);
    EXPECT_EQ(WhereNow(moved, QStringLiteral("/d/a/One.txt")), QStringLiteral("/d/a/one.txt"));
    EXPECT_EQ(WhereNow(moved, wide), QStringLiteral("/d/\u0141\u00f3d\u017a/zdj\u0119cie.jpg"));
    EXPECT_EQ(WhereNow(moved, QStringLiteral("/d/a/Two.txt")), QStringLiteral("/d/b/two.txt"));
    EXPECT_EQ(WhereNow(moved, QStringLiteral("/d/a/one.txt")), std::nullopt) << "names are exact";
    EXPECT_EQ(WhereNow(moved, QStringLiteral("/d/x/One.txt")), std::nullopt);

    // A copy (what a running check holds) keeps what it saw while the record goes on.
    const MovedFiles seen = moved;
    // An undo: one file back where it was listed, one moved on again, and a move from a path
    // no record holds. Each record follows the moves from where it was: two.txt goes to TWO.txt,
    // not on to the move that starts there; the last move from a path wins.
    moved.Follow({{QStringLiteral("/d/a/one.txt"), QStringLiteral("/d/a/ONE.txt")},
        {QStringLiteral("/d/b/two.txt"), QStringLiteral("/d/b/Two.txt")},
        {QStringLiteral("/d/b/Two.txt"), QStringLiteral("/d/b/tWO.txt")},
        {QStringLiteral("/d/b/two.txt"), QStringLiteral("/d/b/TWO.txt")},
        {QStringLiteral("/d/a/one.txt"), QStringLiteral("/d/a/One.txt")},
        {QStringLiteral("/d/z/none.txt"), QStringLiteral("/d/z/NONE.txt")}});
    EXPECT_EQ(WhereNow(moved, QStringLiteral("/d/a/One.txt")), std::nullopt) << "back at its listed path";
    EXPECT_EQ(WhereNow(moved, QStringLiteral("/d/a/Two.txt")), QStringLiteral("/d/b/TWO.txt"));
    EXPECT_EQ(WhereNow(moved, wide), QStringLiteral("/d/\u0141\u00f3d\u017a/zdj\u0119cie.jpg"));
    EXPECT_EQ(moved.Size(), 2u);
    EXPECT_EQ(WhereNow(seen, QStringLiteral("/d/a/One.txt")), QStringLiteral("/d/a/one.txt"));
    EXPECT_EQ(WhereNow(seen, QStringLiteral("/d/a/Two.txt")), QStringLiteral("/d/b/two.txt"));

    // Runs and undos over many files, each turn leaving most of the store dead, until it is
    // stored afresh: every answer stays right.
    const auto path = [](int i, const char* name) {
        return QStringLiteral("/d/f%1/%2 %3 with a name long enough to fill the store.txt").arg(i % 37).arg(QLatin1String(name)).arg(i);
    };
    constexpr int kFiles = 20000;
    for (int turn = 0; turn < 4; ++turn) {
        for (int i = 0; i < kFiles; ++i)
            moved.Set(path(i, "Photo"), path(i, turn % 2 ? "PHOTO" : "photo"));
        RenamedPaths back;
        for (int i = 0; i < kFiles; i += 2)
            back.Add(path(i, turn % 2 ? "PHOTO" : "photo"), path(i, "Photo"));
        moved.Follow(back);
        ASSERT_EQ(moved.Size(), 2u + kFiles / 2) << "turn " << turn;
        for (int i = 0; i < kFiles; ++i) {
            const std::optional<QString> now = WhereNow(moved, path(i, "Photo"));
            ASSERT_EQ(now, i % 2 ? std::optional(path(i, turn % 2 ? "PHOTO" : "photo")) : std::nullopt) << i;
        }
        for (int i = 1; i < kFiles; i += 2)
            moved.Set(path(i, "Photo"), path(i, "Photo"));
        ASSERT_EQ(moved.Size(), 2u);
    }
    EXPECT_EQ(WhereNow(moved, QStringLiteral("/d/a/Two.txt")), QStringLiteral("/d/b/TWO.txt"));
    EXPECT_EQ(WhereNow(moved, wide), QStringLiteral("/d/\u0141\u00f3d\u017a/zdj\u0119cie.jpg"));
}
