#include "core/FileList.h"
#include "core/fs/PlatformError.h"
#include "support/Fixtures.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <climits>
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
// copy keeps every text as it was, whatever the list does afterwards (appends into the same
// storage, rewrites, removals, compaction, a rebuild from another list, clearing).
TEST(FileList, FrozenCopyKeepsItsTextsWhileTheListChanges)
{
    FileList list, other;
    for (int i = 0; i < 20000; ++i)
        list.Add(QStringLiteral("/Folder %1/\u00e9l\u00e8ve %2 with some length to it.txt").arg(i % 50).arg(i));
    list.Add(QStringLiteral("/wide \u03a9/\u6f22\u5b57.txt"));
    const QStringList before = list.Texts();
    const FileList::Frozen frozen = list.Freeze();

    other.Add(QStringLiteral("/x/other.txt"));
    const std::vector<std::function<void()>> changes = {
        [&] { list.Add(QStringLiteral("/Folder 1/appended.txt")); },
        [&] { list.SetText(1, QStringLiteral("/elsewhere/rewritten.txt")); },
        [&] { for (int i = list.Count(); i > 10; i -= 2) list.Remove(i); }, // enough dead text to compact
        [&] { list.SetText(2, QStringLiteral("/Folder 3/again.txt")); },
        [&] { list.Clear(); },
        [&] { list.AssignConverted(other, [](char16_t* name, qsizetype size, const void*) { std::fill(name, name + size, u'x'); }, nullptr); },
    };
    for (const auto& change : changes) {
        change();
        ASSERT_EQ(frozen.Count(), before.size());
        ASSERT_EQ(frozen.Texts(), before);
    }
    EXPECT_EQ(list.Texts(), QStringList{QStringLiteral("/x/xxxxxxxxx")});
}
