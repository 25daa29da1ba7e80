/*
 * Tests the path helpers: CleanPath in both separator styles, the check for character codes
 * refused under a given code page, and HasBadCharacters, IsFolder and IsExistingFile on real
 * entries. Each test walks a table of inputs and expected results, and names the failing input in
 * the failure message. The on-disk tests create their entries in a TempDir first, so the helpers
 * are judged against what actually exists.
 */
#include "core/intake/PathChecks.h"

#include "core/fs/CodePage.h"
#include "support/Fixtures.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(CleanPath, WindowsStyle)
{
    // Paths are written as C literals, so each doubled backslash in the source is one backslash in
    // the path: the first row is C:\\dir\\a.txt, which should become C:\dir\a.txt.
    const struct {
        const char* in;
        const char* out;
    } table[] = {
        {"C:\\\\dir\\\\a.txt", "C:\\dir\\a.txt"},
        {"C:\\\\\\a.txt", "C:\\\\a.txt"},
        {"C:\\\\\\\\a.txt", "C:\\\\a.txt"},
        {"\\\\server\\share\\\\a.txt", "\\\\server\\share\\a.txt"},
        {"\\\\\\\\server\\a.txt", "\\\\server\\a.txt"},
        {"\\a.txt", "\\\\a.txt"},
        {"C:\\dir\\a.txt", "C:\\dir\\a.txt"},
        {"\\\\\\", "\\\\"},
        {"", ""},
        {"a//b", "a//b"}, // a forward slash is an ordinary character here
    };
    for (const auto& row : table)
        EXPECT_EQ(CleanPath(QString::fromUtf8(row.in), PathStyle::Windows), QString::fromUtf8(row.out)) << row.in;
}

TEST(CleanPath, PosixStyle)
{
    // Every row with a leading run of slashes, of two or four, expects a single slash; a backslash
    // is left as an ordinary character.
    const struct {
        const char* in;
        const char* out;
    } table[] = {
        {"/home//ann//a.txt", "/home/ann/a.txt"},
        {"/home///a.txt", "/home//a.txt"},
        {"//home/a.txt", "/home/a.txt"},
        {"////home/a.txt", "/home/a.txt"},
        {"/a.txt", "/a.txt"},
        {"//a.txt", "/a.txt"},
        {"/", "/"},
        {"///", "/"},
        {"rel//a.txt", "rel/a.txt"},
        {"a\\\\b", "a\\\\b"},
        {"", ""},
    };
    for (const auto& row : table)
        EXPECT_EQ(CleanPath(QString::fromUtf8(row.in), PathStyle::Posix), QString::fromUtf8(row.out)) << row.in;
}

// On code page 1252 whatever the host's locale.
TEST(HasBadCharacterCodes, WesternEuropeanCodePage)
{
    // The page is passed in explicitly, so the expected results do not depend on the host's
    // locale.
    const CodePage& page1252 = CodePage::Windows(1252);
    // Per the rows, control codes, a literal '?', characters with no code in the page and codes
    // 128 to 159 count as bad; accented letters, the no-break space and 191 do not.
    const struct {
        const char16_t* name;
        bool bad;
    } table[] = {
        {u"r\u00e9sum\u00e9.doc", false},
        {u"no\u00a0break.txt", false},
        {u"", false},
        {u"plain name (1).txt", false},
        {u"en\u2013dash.txt", true},
        {u"\u2018quoted\u2019.txt", true},
        {u"\u201cquoted\u201d.txt", true},
        {u"tab\there", true},
        {u"del\u007f", true},
        {u"what?.txt", true},
        {u"\u65e5\u672c.txt", true},
        {u"emoji \U0001F600.txt", true},
        {u"euro \u20ac.txt", true}, // 128 in this code page
        {u"\u0178.txt", true},      // 159, the last of the refused range
        {u"\u00bf.txt", false},     // 191, an inverted question mark is not 63
    };
    for (const auto& row : table)
        EXPECT_EQ(HasBadCharacterCodes(QString::fromUtf16(row.name), page1252), row.bad)
            << QString::fromUtf16(row.name).toStdString();
}

// The three file tests on real entries of a temporary folder.
TEST(PathTestsOnDisk, FilesFoldersAndOddEntries)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("Report.TXT"), "data");
    const QString folder = dir.mkdir(QStringLiteral("Sub Folder"));
    const QString fifo = dir(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString foreign = dir.write(QString::fromUtf16(u"\u65e5\u672c.txt"));
    const QString missing = dir(QStringLiteral("missing.txt"));

    // Each row gives the expected result of all three checks for the same path, so each entry kind
    // is tested against all three helpers.
    const struct {
        QString path;
        bool bad, folder, file;
    } table[] = {
        {file, false, false, true},
        {dir(QStringLiteral("report.txt")), false, false, true}, // stale case still names the file
        {folder, false, true, false},
        {dir(QStringLiteral("SUB FOLDER")), false, true, false},
        {fifo, true, false, false},
        {foreign, true, false, false},
        {missing, true, false, false},
        {QString(), true, false, false},
        {dir(QStringLiteral("Report.TXT/inside")), true, false, false},
    };
    // SCOPED_TRACE attaches the path to any of the three failures below.
    for (const auto& row : table) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(HasBadCharacters(row.path), row.bad);
        EXPECT_EQ(IsFolder(row.path), row.folder);
        EXPECT_EQ(IsExistingFile(row.path), row.file);
    }
}

// Symbolic links are expected to be followed to their targets, while a socket must count as
// neither a file nor a folder.
TEST(PathTestsOnDisk, SocketAndLinksAreJudgedByWhatTheyAre)
{
    TempDir dir;
    const QString target = dir.write(QStringLiteral("target.txt"));
    const QString linkToFile = dir(QStringLiteral("link.txt"));
    const QString dangling = dir(QStringLiteral("dangling.txt"));
    const QString linkToFolder = dir(QStringLiteral("linked"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkToFile).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dangling).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(linkToFolder).constData()), 0);

    const QString socketPath = dir(QStringLiteral("sock"));
    // Binding a Unix socket to a path creates a socket entry on disk at that path.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    // The path must be strictly shorter than sun_path, because addr{} zeroed the field and the
    // byte left after the copied name is its terminating zero.
    ASSERT_LT(size_t(encoded.size()), sizeof(addr.sun_path));
    std::copy(encoded.begin(), encoded.end(), addr.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    EXPECT_TRUE(IsExistingFile(linkToFile));
    EXPECT_FALSE(IsExistingFile(dangling));
    EXPECT_TRUE(IsFolder(linkToFolder));
    // A link to a folder counts as a folder and never as a file.
    EXPECT_FALSE(IsExistingFile(linkToFolder));
    EXPECT_FALSE(IsExistingFile(socketPath));
    EXPECT_FALSE(IsFolder(socketPath));
    ::close(fd);
}

} // namespace
