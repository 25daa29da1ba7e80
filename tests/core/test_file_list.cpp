#include "core/FileList.h"
#include "core/ListColumn.h"
#include "core/run/ConflictCheck.h"
#include "core/fs/PlatformError.h"
#include "support/Fixtures.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quillfern;

// The list model alone, without a view or a window.

namespace {

void Fill(FileList& list, const QStringList& texts)
{
    for (const QString& t : texts)
        list.Add(t);
}

// Upper case for the letters the tests use, in place, keeping the length.
void Uppered(char16_t* name, qsizetype size, const void*)
{
    const QString upper = QStringView(name, size).toString().toUpper();
    if (upper.size() == size)
        std::memcpy(name, upper.utf16(), static_cast<std::size_t>(size) * sizeof(char16_t));
}

} // namespace

TEST(FileList, AddReturnsPositionsAndTextsReadBackInOrder)
{
    FileList list;
    const QStringList texts = {QStringLiteral("/a/b.txt"), QString(), QStringLiteral("C:\\Dir\\Ünïcode.TXT"),
        QStringLiteral("/snow/\u2603 man.txt"), QStringLiteral("/emoji/\U0001F600.png"), QStringLiteral("/a/b.txt")};
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(list.Add(texts[i]), i + 1);
    EXPECT_EQ(list.Count(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(list.Text(i + 1), texts[i]) << i;
    EXPECT_EQ(list.Texts(), texts);
}


TEST(FileList, PositionsOutsideOneToCountFailWithIndexOutOfBounds)
{
    FileList list;
    Fill(list, Numbered(3));
    const std::vector<std::pair<std::string, std::function<void(int)>>> operations = {
        {"Text", [&](int i) { (void)list.Text(i); }},
        {"SetText", [&](int i) { list.SetText(i, QStringLiteral("x")); }},
        // A batch with one bad position among good ones is refused whole.
        {"SetTexts", [&](int i) { list.SetTexts({{1, QStringLiteral("x")}, {i, QStringLiteral("x")}, {3, QStringLiteral("y")}}); }},
        {"Remove", [&](int i) { list.Remove(i); }},
    };
    for (const auto& [name, op] : operations) {
        for (int bad : {0, -1, 4, 1000, INT_MIN, INT_MAX})
            EXPECT_EQ(IndexErrorOf([&] { op(bad); }), ErrNo::IndexOutOfBounds) << name << " at " << bad;
    }
    EXPECT_EQ(list.Texts(), Numbered(3)) << "a refused operation changes nothing";

    FileList empty;
    EXPECT_EQ(IndexErrorOf([&] { (void)empty.Text(1); }), ErrNo::IndexOutOfBounds);
}

TEST(FileList, CountAndTextsAreExactBeforeTheViewHearsOfAppendedRows)
{
    FileList list;
    const int n = 50000;
    for (int i = 1; i <= n; ++i) {
        list.Add(QStringLiteral("/f%1/name %1.txt").arg(i));
        if (i % 9973 == 0) {
            ASSERT_EQ(list.Count(), i);
            ASSERT_EQ(list.Text(i), QStringLiteral("/f%1/name %1.txt").arg(i));
        }
    }
    EXPECT_EQ(list.Count(), n);
    EXPECT_EQ(list.Text(1), QStringLiteral("/f1/name 1.txt"));
    EXPECT_EQ(list.Text(n), QStringLiteral("/f%1/name %1.txt").arg(n));

    QCoreApplication::processEvents();
    EXPECT_EQ(list.rowCount(), n) << "views hear of every row once the event loop ran";
    EXPECT_EQ(list.data(list.index(n - 1, 0), Qt::DisplayRole).toString(), list.Text(n));
}


TEST(FileList, SetTextReplacesOneItemAndViewsAreToldOfIt)
{
    FileList list;
    Fill(list, Numbered(3));
    list.SetText(2, QStringLiteral("/neu/\u00e9t\u00e9 \u4e2d.txt"));
    list.SetText(3, QStringLiteral(""));
    EXPECT_EQ(list.Texts(), (QStringList{QStringLiteral("/data/item 1.txt"), QStringLiteral("/neu/\u00e9t\u00e9 \u4e2d.txt"),
                                QString()}));
    EXPECT_EQ(list.data(list.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("/neu/\u00e9t\u00e9 \u4e2d.txt"));
}


TEST(FileList, ManyRewritesAndRemovalsKeepEveryText)
{
    // Exchanging texts over and over (as the reorder gesture does) and removing rows leaves
    // dead text behind that the list reclaims; the live texts must survive that.
    FileList list;
    QStringList expected = Numbered(3000, QStringLiteral("/some/rather/long/folder/name/file number %1.txt"));
    expected[7] = QStringLiteral("/wide/\u0416\u0417 %1").arg(7);
    Fill(list, expected);
    for (int round = 0; round < 40; ++round) {
        for (int i = 1; i < expected.size(); i += 2) {
            const QString a = list.Text(i);
            const QString b = list.Text(i + 1);
            list.SetText(i, b);
            list.SetText(i + 1, a);
            expected.swapItemsAt(i - 1, i);
        }
        list.Remove(1 + (round * 37) % list.Count());
        expected.removeAt((round * 37) % expected.size());
    }
    EXPECT_EQ(list.Texts(), expected);
}

TEST(FileList, RowsSharingFoldersReadBackExactlyHoweverTheyAreSplitAndAsFoldersComeAndGo)
{
    // The list keeps each folder once for all its rows. However a text arrives (the separator
    // in the head, the tail or both), and while folders empty, are reclaimed and are used
    // again, every row must read back exactly.
    FileList list;
    QStringList expected;
    const std::vector<std::pair<QString, QString>> parts = {
        {QStringLiteral("/a/b/"), QStringLiteral("c.txt")},
        {QStringLiteral("/a/"), QStringLiteral("b/d.txt")},
        {QString(), QStringLiteral("/a/b/e.txt")},
        {QStringLiteral("/a/b/c"), QStringLiteral(".txt")},
        {QStringLiteral("/A/B/"), QStringLiteral("c.txt")},
        {QStringLiteral("/a/bb/"), QStringLiteral("c.txt")},
        {QStringLiteral("name only"), QString()},
        {QStringLiteral("/a/b/"), QString()},
        {QStringLiteral("/"), QString()},
        {QStringLiteral("/\u0416/"), QStringLiteral("narrow.txt")},
        {QStringLiteral("/narrow/"), QStringLiteral("\u0416.txt")},
        {QStringLiteral("/\u00e9t\u00e9/"), QStringLiteral("\U0001F600.png")},
    };
    for (const auto& [head, tail] : parts) {
        list.Add(head, tail);
        expected.append(QString(head + tail));
    }
    ASSERT_EQ(list.Texts(), expected);

    // A folder whose rows are all gone, then used again before anything is reclaimed.
    list.SetText(6, QStringLiteral("/moved/x.txt"));
    expected[5] = QStringLiteral("/moved/x.txt");
    list.Add(QStringLiteral("/a/bb/again.txt"));
    expected.append(QStringLiteral("/a/bb/again.txt"));
    ASSERT_EQ(list.Texts(), expected);

    // Thousands of folders, all emptied (enough dead text to be reclaimed on the way), then
    // some used again, with rows removed and added around them.
    const int base = list.Count();
    const int n = 30000;
    auto bulk = [](int i) {
        return QStringLiteral("/bulk/folder %1/file %2 with a rather longer name than most.txt").arg(i % 3000).arg(i);
    };
    for (int i = 0; i < n; ++i) {
        list.Add(bulk(i));
        expected.append(bulk(i));
    }
    for (int i = 0; i < n; ++i) {
        const QString moved = QStringLiteral("/elsewhere/file %1.txt").arg(i);
        list.SetText(base + 1 + i, moved);
        expected[base + i] = moved;
    }
    ASSERT_EQ(list.Texts(), expected);
    for (int i = 0; i < n; i += 7) {
        list.SetText(base + 1 + i, bulk(i + 1));
        expected[base + i] = bulk(i + 1);
    }
    for (int i = 0; i < 5; ++i) {
        list.Remove(list.Count());
        expected.removeLast();
        list.Remove(2);
        expected.removeAt(1);
        list.Add(QStringLiteral("/bulk/folder %1/").arg(i), QStringLiteral("tail %1.txt").arg(i));
        expected.append(QStringLiteral("/bulk/folder %1/tail %1.txt").arg(i));
    }
    EXPECT_EQ(list.Texts(), expected);
    EXPECT_TRUE(list.Contains(bulk(8)));
    EXPECT_FALSE(list.Contains(bulk(9)));
    EXPECT_EQ(list.Text(1), QStringLiteral("/a/b/c.txt"));
}

TEST(FileList, ContainsComparesEveryEntryExactly)
{
    FileList list;
    list.Add(QStringLiteral("C:\\Dir\\A.txt"));
    list.Add(QStringLiteral("/b"));
    EXPECT_TRUE(list.Contains(QStringLiteral("C:\\Dir\\A.txt")));
    EXPECT_TRUE(list.Contains(QStringLiteral("/b")));
    EXPECT_FALSE(list.Contains(QStringLiteral("c:\\dir\\a.txt")));
    EXPECT_FALSE(list.Contains(QStringLiteral(" C:\\Dir\\A.txt")));
    EXPECT_FALSE(list.Contains(QStringLiteral("C:\\Dir\\A.txt ")));
    EXPECT_FALSE(FileList().Contains(QStringLiteral("/b")));
}

// The marks' worker reads a frozen copy while the list goes on changing under the window: the
// copy keeps every path and every new path as they were, whatever the list does afterwards
// (appends into the same storage, rewrites, removals, compaction, new paths made again or
// dropped, clearing).
// The list's tables: a copy keeps what it held however the original changes, removals move
// values across block boundaries, and a table that empties a block lets it go.
TEST(SharedBlocks, CopiesKeepTheirValuesAndRemovalsCrossBlocks)
{
    constexpr std::size_t kValues = 3 * 4096 + 2;
    SharedBlocks<int> table;
    std::vector<int> expected;
    for (std::size_t i = 0; i < kValues; ++i) {
        table.push_back(int(i));
        expected.push_back(int(i));
    }
    const auto contents = [](const SharedBlocks<int>& t) {
        std::vector<int> values;
        t.ForEach([&](int v) { values.push_back(v); });
        EXPECT_EQ(values.size(), t.size());
        return values;
    };
    const SharedBlocks<int> copy = table;
    const std::vector<int> copied = expected;
    // The first, last and neighbours of a boundary, and the last value until a block empties.
    for (const std::size_t at : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{8190}, kValues - 6}) {
        table.erase(at);
        expected.erase(expected.begin() + std::ptrdiff_t(at));
        ASSERT_EQ(contents(table), expected) << "after removing " << at;
    }
    table.Mutable(5) = -5;
    expected[5] = -5;
    table.ForEach([](int& v) { v += 1; });
    for (int& v : expected)
        v += 1;
    while (table.size() > 4096) {
        table.erase(table.size() - 1);
        expected.pop_back();
    }
    table.push_back(7);
    expected.push_back(7);
    EXPECT_EQ(contents(table), expected);
    EXPECT_EQ(contents(copy), copied) << "the copy is as it was";
    for (std::size_t i = 0; i < kValues; i += 997)
        EXPECT_EQ(copy[i], int(i));
}

TEST(FileList, FrozenCopyKeepsItsPathsAndNewPathsWhileTheListChanges)
{
    FileList list;
    for (int i = 0; i < 20000; ++i)
        list.Add(QStringLiteral("/Folder %1/\u00e9l\u00e8ve %2 with some length to it.txt").arg(i % 50).arg(i));
    list.Add(QStringLiteral("/wide \u03a9/\u6f22\u5b57.txt"));
    list.ConvertNames(Uppered, nullptr);
    list.Add(QStringLiteral("/Folder 1/listed since.txt"));
    const QStringList before = list.Texts();
    const QStringList newBefore = list.NewPaths();
    ASSERT_EQ(newBefore.size(), before.size() - 1);
    ASSERT_EQ(newBefore.first(), QStringLiteral("/Folder 0/\u00c9L\u00c8VE 0 WITH SOME LENGTH TO IT.TXT"));
    const FileList::Frozen frozen = list.Freeze();
    ASSERT_EQ(frozen.PreviewCount(), before.size() - 1);

    // Names in another case keep their length and folder, which the list may write in place:
    // never over text the frozen copy shares.
    const auto otherCase = [&] {
        std::vector<FileList::RowText> rows;
        for (int i = 1; i <= list.Count(); i += 3) {
            const QString text = list.Text(i);
            const qsizetype cut = text.lastIndexOf(u'/') + 1;
            rows.push_back({i, text.left(cut) + text.mid(cut).toUpper()});
        }
        list.SetTexts(rows, Uppered, nullptr);
    };
    const std::vector<std::function<void()>> changes = {
        otherCase,
        [&] { list.Add(QStringLiteral("/Folder 1/appended.txt")); },
        [&] { list.SetText(1, QStringLiteral("/elsewhere/rewritten.txt")); },
        [&] { for (int i = list.Count(); i > 10; i -= 2) list.Remove(i); }, // enough dead text to compact
        [&] { list.SetText(2, QStringLiteral("/Folder 3/again.txt")); },
        [&] { list.ConvertNames([](char16_t* name, qsizetype size, const void*) { std::fill(name, name + size, u'x'); }, nullptr); },
        [&] { list.ClearNewPaths(); },
        otherCase,
        [&] { list.Clear(); },
        [&] { list.Add(QStringLiteral("/x/other.txt")); list.ConvertNames([](char16_t* name, qsizetype size, const void*) { std::fill(name, name + size, u'x'); }, nullptr); },
    };
    for (const auto& change : changes) {
        change();
        ASSERT_EQ(frozen.Count(), before.size());
        ASSERT_EQ(frozen.Texts(), before);
        ASSERT_EQ(frozen.NewPaths(), newBefore);
    }
    EXPECT_EQ(list.Texts(), QStringList{QStringLiteral("/x/other.txt")});
    EXPECT_EQ(list.NewPaths(), QStringList{QStringLiteral("/x/xxxxxxxxx")});
}

namespace {

// Qt's model checker over the list and both of its columns, its complaints collected.
class CheckedModels {
public:
    explicit CheckedModels(FileList& list)
        : listed_(list, FileList::kListedPath), preview_(list, FileList::kNewPath)
    {
        complaints_.clear();
        previous_ = qInstallMessageHandler(&CheckedModels::Collect);
        for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(&list),
                 static_cast<QAbstractItemModel*>(&listed_), static_cast<QAbstractItemModel*>(&preview_)})
            testers_.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    ~CheckedModels() { qInstallMessageHandler(previous_); }

    ListColumn& Listed() { return listed_; }
    ListColumn& Preview() { return preview_; }
    static const QStringList& Complaints() { return complaints_; }

    // What each column's views are shown, row by row.
    static QStringList Shown(const QAbstractItemModel& model, int column = 0)
    {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.data(model.index(row, column), Qt::DisplayRole).toString();
        return texts;
    }

private:
    static void Collect(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        complaints_ << message;
    }

    static inline QStringList complaints_;
    QtMessageHandler previous_ = nullptr;
    ListColumn listed_;
    ListColumn preview_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

QStringList UpperedNames(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths) {
        const qsizetype cut = p.lastIndexOf(u'/') + 1;
        out << p.left(cut) + p.mid(cut).toUpper();
    }
    return out;
}

} // namespace

// Every change the window makes to the list, as the views see it: rows appended in batches,
// the new paths made, rows removed, two rows exchanged (the reorder gesture), marks arriving,
// the new paths dropped, the list cleared. The model and both columns must satisfy Qt's model
// checker throughout, and the two columns must show each row's path and its new path side by side.
TEST(FileListModel, BothColumnsPassQtsModelCheckerAndPairEveryRowThroughEveryChange)
{
    FileList list;
    CheckedModels models(list);
    QStringList paths;
    auto expectPaired = [&](const char* step) {
        QCoreApplication::processEvents();
        EXPECT_EQ(CheckedModels::Shown(models.Listed()), paths) << step;
        EXPECT_EQ(CheckedModels::Shown(list, FileList::kListedPath), paths) << step;
        EXPECT_EQ(models.Listed().Texts(), paths) << step;
    };
    auto expectPreview = [&](const QStringList& expected, const char* step) {
        EXPECT_EQ(CheckedModels::Shown(models.Preview()), expected) << step;
        EXPECT_EQ(models.Preview().Texts(), expected) << step;
        EXPECT_EQ(list.NewPaths(), expected) << step;
        for (int i = 1; i <= expected.size(); ++i)
            EXPECT_EQ(list.NewPath(i), expected[i - 1]) << step << " row " << i;
    };

    // Appended in batches, the views told only when the event loop runs.
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 40; ++i)
            paths << QStringLiteral("/Folder %1/name %2.txt").arg(i % 3).arg(batch * 40 + i);
        for (int i = batch * 40; i < paths.size(); ++i)
            list.Add(paths[i]);
        expectPaired("appended");
        expectPreview({}, "no new paths yet");
    }

    list.ConvertNames(Uppered, nullptr);
    expectPaired("converted");
    expectPreview(UpperedNames(paths), "converted");

    // Rows listed after the conversion have no new path until the next one.
    paths << QStringLiteral("/Folder 9/late.txt");
    list.Add(paths.last());
    expectPaired("appended after the conversion");
    expectPreview(UpperedNames(paths.mid(0, paths.size() - 1)), "appended after the conversion");
    EXPECT_EQ(IndexErrorOf([&] { (void)list.NewPath(list.Count()); }), ErrNo::IndexOutOfBounds);
    list.ConvertNames(Uppered, nullptr);
    expectPreview(UpperedNames(paths), "converted again");

    // Removed: the first, one in the middle, the last; each row keeps its own new path.
    for (int at : {1, 57, -1}) {
        at = at < 0 ? list.Count() : at;
        list.Remove(at);
        paths.removeAt(at - 1);
        expectPaired("removed");
        expectPreview(UpperedNames(paths), "removed");
    }

    // The marks arrive for every row and move with their rows.
    std::vector<RowMark> marks(static_cast<std::size_t>(list.Count()), RowMark::Changes);
    marks[4] = RowMark::SameTarget;
    list.SetMarks(marks);
    EXPECT_EQ(list.Mark(5), RowMark::SameTarget);
    EXPECT_EQ(models.Preview().data(models.Preview().index(4), FileList::MarkRole).toInt(), int(RowMark::SameTarget));
    list.Remove(2);
    paths.removeAt(1);
    EXPECT_EQ(list.Mark(4), RowMark::SameTarget) << "the mark moved up with its row";
    EXPECT_EQ(list.Mark(5), RowMark::Changes);

    // Exchanged as the reorder gesture does it, then converted: the pairs follow the paths.
    const QString a = list.Text(3);
    const QString b = list.Text(10);
    list.SetText(3, b);
    list.SetText(10, a);
    paths.swapItemsAt(2, 9);
    expectPaired("exchanged");
    EXPECT_EQ(list.Mark(3), std::nullopt) << "a rewritten row's mark is unknown";
    list.ConvertNames(Uppered, nullptr);
    expectPreview(UpperedNames(paths), "exchanged and converted");
    EXPECT_EQ(list.Mark(4), std::nullopt) << "a conversion forgets every mark";

    list.ClearNewPaths();
    expectPaired("new paths dropped");
    expectPreview({}, "new paths dropped");
    EXPECT_EQ(models.Preview().rowCount(), 0);
    EXPECT_EQ(IndexErrorOf([&] { (void)list.NewPath(1); }), ErrNo::IndexOutOfBounds);

    list.ConvertNames(Uppered, nullptr);
    list.Clear();
    paths.clear();
    expectPaired("cleared");
    expectPreview({}, "cleared");

    EXPECT_EQ(CheckedModels::Complaints(), QStringList{}) << "the model checker found a fault";
}

// The new-path column reports every change of the new paths as one reset of its own, and the
// model as one change of that column; the listed column hears nothing of it.
TEST(FileListModel, AConversionIsOneResetOfThePreviewAndLeavesTheListedColumnAlone)
{
    FileList list;
    ListColumn listed(list, FileList::kListedPath);
    ListColumn preview(list, FileList::kNewPath);
    Fill(list, Numbered(500));
    QCoreApplication::processEvents();
    int previewResets = 0, listedSignals = 0, changes = 0;
    QObject::connect(&preview, &QAbstractItemModel::modelReset, [&] { ++previewResets; });
    QObject::connect(&listed, &QAbstractItemModel::modelReset, [&] { ++listedSignals; });
    QObject::connect(&listed, &QAbstractItemModel::rowsInserted, [&] { ++listedSignals; });
    QObject::connect(&listed, &QAbstractItemModel::rowsRemoved, [&] { ++listedSignals; });
    QObject::connect(&listed, &QAbstractItemModel::dataChanged, [&] { ++listedSignals; });
    QObject::connect(&list, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& from, const QModelIndex& to) {
            ++changes;
            EXPECT_EQ(from, list.index(0, FileList::kNewPath));
            EXPECT_EQ(to, list.index(499, FileList::kNewPath));
        });
    list.ConvertNames(Uppered, nullptr);
    list.ClearNewPaths();
    EXPECT_EQ(previewResets, 2);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(listedSignals, 0);
}

// Many rows rewritten at once (the rows an undo or redo follows): each reads its new text in the
// list and both columns, its new path gone until the next conversion, and the views hear of them
// in a few signals, however many rows and however scattered, never one a row.
TEST(FileListModel, RowsRewrittenAtOnceReachBothColumnsInAFewSignals)
{
    constexpr int kRows = 3000;
    struct Case {
        const char* what;
        std::vector<int> rows; // 1-based, in the order given
        int mostSignals;
    };
    std::vector<int> scattered, backwards;
    for (int i = 1; i <= kRows; i += 3)
        scattered.push_back(i);
    for (int i = kRows; i >= 1; --i)
        backwards.push_back(i);
    const Case cases[] = {
        {"one row", {17}, 1},
        {"a run of neighbours", {40, 41, 42, 43, 44, 45}, 1},
        {"three runs, out of order", {900, 10, 11, 901, 2999, 3000, 12}, 3},
        {"every third row", scattered, 1},
        {"every row, last first", backwards, 1},
        {"a row given twice", {5, 6, 5}, 1},
    };
    // A text in another folder, or the same name in another case (which keeps its length and may
    // be written over the old one), sometimes with a character that needs two bytes.
    const auto moved = [](const QString&, int row, std::size_t nth) {
        return QStringLiteral("/moved/\u00e9t\u00e9 %1 #%2.txt").arg(row).arg(nth);
    };
    const auto caseFlipped = [](const QString& path, int row, std::size_t) {
        const qsizetype cut = path.lastIndexOf(u'/') + 1;
        QString name = path.mid(cut);
        name = name == name.toUpper() ? name.toLower() : name.toUpper();
        if (row % 7 == 0)
            name[0] = u'\u03a9';
        return path.left(cut) + name;
    };
    const std::pair<const char*, std::function<QString(const QString&, int, std::size_t)>> texts[] = {
        {"moved", moved}, {"in another case", caseFlipped}};
    // With the conversion the preview used, each rewritten row gets its new path at once, as a
    // conversion of the whole list would give it.
    for (const auto& [textsWhat, textFor] : texts) {
        for (const bool converted : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(textsWhat);
                SCOPED_TRACE(c.what);
                SCOPED_TRACE(converted);
                FileList list;
                CheckedModels models(list);
                QStringList paths = Numbered(kRows, QStringLiteral("/data/folder %1/name %1.txt"));
                for (int i = 0; i < kRows; i += 4) // names the conversion leaves as they are
                    paths[i] = UpperedNames({paths[i]}).front();
                Fill(list, paths);
                QCoreApplication::processEvents();
                list.ConvertNames(Uppered, nullptr);
                QStringList newPaths = UpperedNames(paths);

                std::vector<FileList::RowText> rows;
                for (int row : c.rows) {
                    const QString text = textFor(paths[row - 1], row, rows.size());
                    rows.push_back({row, text});
                    paths[row - 1] = text;
                    newPaths[row - 1] = converted ? UpperedNames({text}).front() : QString();
                }
                int changes = 0, listedSignals = 0, previewSignals = 0;
                QObject::connect(&list, &QAbstractItemModel::dataChanged, [&] { ++changes; });
                QObject::connect(&models.Listed(), &QAbstractItemModel::dataChanged, [&] { ++listedSignals; });
                QObject::connect(&models.Preview(), &QAbstractItemModel::dataChanged, [&] { ++previewSignals; });
                if (converted)
                    list.SetTexts(rows, Uppered, nullptr);
                else
                    list.SetTexts(rows);

                EXPECT_EQ(list.Texts(), paths);
                EXPECT_EQ(CheckedModels::Shown(models.Listed()), paths);
                EXPECT_EQ(CheckedModels::Shown(list, FileList::kListedPath), paths);
                EXPECT_EQ(CheckedModels::Shown(models.Preview()), newPaths) << "a rewritten row shows no new path, or its converted one";
                EXPECT_EQ(list.NewPaths(), newPaths);
                EXPECT_GE(changes, 1);
                EXPECT_LE(changes, c.mostSignals);
                EXPECT_EQ(listedSignals, changes);
                EXPECT_EQ(previewSignals, changes);

                list.ConvertNames(Uppered, nullptr);
                EXPECT_EQ(CheckedModels::Shown(models.Preview()), UpperedNames(paths)) << "converted again";
                EXPECT_EQ(CheckedModels::Complaints(), QStringList{}) << "the model checker found a fault";
            }
        }
    }
}

// New paths live in the same arena as the paths: a name the conversion left as it was shares
// its text, others have their own. Through removals and repeated conversions the arena is
// rewritten, and every row must still read its own path and its own new path.
TEST(FileListModel, NewPathsSurviveTheListCompactingItsStorage)
{
    FileList list;
    QStringList paths;
    for (int i = 0; i < 30000; ++i) {
        paths << (i % 3 == 0 ? QStringLiteral("/Some/Long/Folder %1/ALREADY UPPER NAME %2.TXT").arg(i % 7).arg(i)
                             : QStringLiteral("/Some/Long/Folder %1/a lower name with \u00e9 and \u00ff %2.txt").arg(i % 7).arg(i));
        list.Add(paths.last());
    }
    for (int round = 0; round < 6; ++round) {
        list.ConvertNames(Uppered, nullptr); // each conversion leaves the one before as dead text
        ASSERT_EQ(list.NewPaths(), UpperedNames(paths)) << "round " << round;
        for (int i = list.Count() - round; i >= 1; i -= 5) {
            list.Remove(i);
            paths.removeAt(i - 1);
        }
        ASSERT_EQ(list.Texts(), paths) << "round " << round;
        ASSERT_EQ(list.NewPaths(), UpperedNames(paths)) << "round " << round;
    }
}
