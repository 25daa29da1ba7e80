/*
 * Exercises NarrowFs, which answers file queries for text paths through a code page, against real
 * entries in a temporary folder. The tests cover attribute values, opening, case-insensitive
 * lookup of stale paths, listings by pattern and mask, renames, and the per-folder index that
 * lookups and batches of renames share. Each test builds its entries with POSIX calls (fifos,
 * sockets, symlinks, names of raw bytes) and checks the error numbers NarrowFs throws as
 * PlatformError. The later tests depend on how NarrowFs learns from a folder's times that it
 * changed, so they set the clock offset, move folder times by hand or wait a tick. Tests that need
 * a user without root's rights run their checks in a child process.
 */
#include "core/fs/CodePage.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

namespace {

// QFile::encodeName gives the local 8-bit form of the path, which is what the host calls below
// take.
QByteArray Bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// A fifo is neither file nor folder, which is the kind of entry the attribute, open and listing
// tests need.
void MakeFifo(const QString& path)
{
    ASSERT_EQ(::mkfifo(Bytes(path).constData(), 0644), 0) << path.toStdString();
}

void MakeSocket(const QString& path)
{
    // Binding a Unix socket to a path leaves a socket entry in the folder; the descriptor is
    // closed at once and the entry stays.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = Bytes(path);
    // The zeroed address keeps a NUL after the copied bytes only when the path is strictly shorter
    // than sun_path.
    ASSERT_LT(size_t(bytes.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, bytes.constData(), bytes.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

// The target need not exist, which is how the dangling links below are made.
void Symlink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(Bytes(target).constData(), Bytes(link).constData()), 0) << link.toStdString();
}

void ChangeMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(Bytes(path).constData(), mode), 0) << path.toStdString();
}

// A file whose name is raw bytes (not valid UTF-8), removed again by the test since the
// temporary folder's own clean-up cannot name it.
class RawFile {
public:
    // Creates the file empty. A failed open is recorded as a test failure without stopping the
    // test, and then no descriptor is closed.
    explicit RawFile(QByteArray path) : path_(std::move(path))
    {
        const int fd = ::open(path_.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << path_.toStdString();
        if (fd >= 0)
            ::close(fd);
    }
    ~RawFile() { ::unlink(path_.constData()); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

private:
    QByteArray path_;
};

// A file that cannot be opened reads as empty, so a missing file compares equal to empty content.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The error number a query throws, or nothing when it succeeds.
template <typename F>
std::optional<int> ErrorOf(F&& query)
{
    // Only PlatformError is turned into its number; any other exception passes through to the
    // test.
    try {
        query();
    } catch (const PlatformError& e) {
        return e.number();
    }
    return std::nullopt;
}

class NarrowFsTest : public ::testing::Test {
protected:
    // Each test gets a new NarrowFs over the Western page, so no folder state carries over from
    // another test.
    NarrowFs fs{CodePage::Windows(1252)};
    TempDir dir;
};

// --- attributes ---------------------------------------------------------------------------

TEST_F(NarrowFsTest, AttributeValueOfEachKindOfEntry)
{
    dir.write(QStringLiteral("file.txt"));
    dir.write(QStringLiteral(".dot"));
    dir.write(QStringLiteral(".ro"));
    ChangeMode(dir(QStringLiteral(".ro")), 0444);
    dir.write(QStringLiteral("ro.txt"));
    ChangeMode(dir(QStringLiteral("ro.txt")), 0444);
    dir.write(QStringLiteral("owner-only.txt"));
    ChangeMode(dir(QStringLiteral("owner-only.txt")), 0600);
    dir.mkdir(QStringLiteral("dir"));
    dir.mkdir(QStringLiteral(".hdir"));
    dir.mkdir(QStringLiteral("rodir"));
    ChangeMode(dir(QStringLiteral("rodir")), 0555);
    Symlink(dir(QStringLiteral("dir")), dir(QStringLiteral("linkdir")));
    Symlink(dir(QStringLiteral("dir")), dir(QStringLiteral(".linkdir")));
    Symlink(dir(QStringLiteral("file.txt")), dir(QStringLiteral("linkfile")));
    Symlink(dir(QStringLiteral("ro.txt")), dir(QStringLiteral("linkro")));
    Symlink(dir(QStringLiteral("gone")), dir(QStringLiteral("dangling")));
    MakeFifo(dir(QStringLiteral("fifo")));
    Symlink(dir(QStringLiteral("fifo")), dir(QStringLiteral("linkfifo")));
    MakeSocket(dir(QStringLiteral("sock")));

    struct Case {
        QString path;
        int attr; // negative: the error number thrown
    };
    // The cases show how the value is made: a file is 32 and a folder 16, a leading dot adds 2, a
    // missing write bit adds 1, and a symlink adds 1024 to what its target gives. A dangling link
    // counts as a file, so it gives 1056. Fifos, sockets, devices, the empty path and missing
    // names all throw one number, a path through a file or a missing folder throws another, and a
    // name with '?' throws a third.
    const Case cases[] = {
        {dir(QStringLiteral("file.txt")), 32},
        {dir(QStringLiteral("FILE.TXT")), 32},        // stale case still names it
        {dir(QStringLiteral(".dot")), 34},
        {dir(QStringLiteral(".ro")), 35},
        {dir(QStringLiteral("ro.txt")), 33},
        {dir(QStringLiteral("owner-only.txt")), 32},  // some write bit is enough
        {dir(QStringLiteral("dir")), 16},
        {dir(QStringLiteral("dir/")), 16},            // trailing separator ignored
        {dir(QStringLiteral("DIR//")), 16},
        {dir(QStringLiteral(".hdir")), 18},
        {dir(QStringLiteral("rodir")), 17},
        {dir(QStringLiteral("linkdir")), 1040},
        {dir(QStringLiteral(".linkdir")), 1042},
        {dir(QStringLiteral("linkfile")), 1056},
        {dir(QStringLiteral("linkro")), 1057},        // read-only comes from the target
        {dir(QStringLiteral("dangling")), 1056},
        {dir(QStringLiteral("fifo")), -53},
        {dir(QStringLiteral("linkfifo")), -53},
        {dir(QStringLiteral("sock")), -53},
        {dir(QStringLiteral("missing.txt")), -53},
        {dir(QStringLiteral("nodir/x.txt")), -76},
        {dir(QStringLiteral("file.txt/x")), -76},
        {dir(QStringLiteral("linkdir/x.txt")), -53},
        {QStringLiteral("/"), 16},
        {QStringLiteral("/dev/null"), -53},
        {QString(), -53},
        {dir(QStringLiteral("a?.txt")), -52},
    };
    for (const Case& c : cases) {
        if (c.attr >= 0) {
            // If GetAttr throws, attr keeps -1, so both checks report the failure.
            int attr = -1;
            EXPECT_EQ(ErrorOf([&] { attr = fs.GetAttr(c.path); }), std::nullopt) << c.path.toStdString();
            EXPECT_EQ(attr, c.attr) << c.path.toStdString();
        } else {
            EXPECT_EQ(ErrorOf([&] { fs.GetAttr(c.path); }), -c.attr) << c.path.toStdString();
        }
    }
}

TEST_F(NarrowFsTest, ErrorsCarryTheHostDescription)
{
    // The host's own message for ENOENT, decoded from its local 8-bit form, is carried as the
    // description.
    try {
        fs.GetAttr(dir(QStringLiteral("missing.txt")));
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.number(), ErrNo::FileNotFound);
        EXPECT_EQ(e.description(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    }
    // A name the page cannot carry has its own error number and still comes with a description.
    try {
        fs.GetAttr(dir(QStringLiteral(u"\u65e5.txt")));
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.number(), ErrNo::BadFileName);
        EXPECT_FALSE(e.description().isEmpty());
    }
}

// --- open-existing -------------------------------------------------------------------------

TEST_F(NarrowFsTest, OpenExistingTakesOnlyRegularFiles)
{
    dir.write(QStringLiteral("file.txt"));
    dir.write(QStringLiteral("locked.txt"));
    ChangeMode(dir(QStringLiteral("locked.txt")), 0);
    dir.mkdir(QStringLiteral("dir"));
    MakeFifo(dir(QStringLiteral("fifo")));
    MakeSocket(dir(QStringLiteral("sock")));
    Symlink(dir(QStringLiteral("file.txt")), dir(QStringLiteral("linkfile")));
    Symlink(dir(QStringLiteral("gone")), dir(QStringLiteral("dangling")));
    Symlink(dir(QStringLiteral("fifo")), dir(QStringLiteral("linkfifo")));
    dir.write(QStringLiteral(u"\u65e5\u672c.txt"));

    struct Case {
        QString path;
        bool opens;
    };
    // Only regular files open, reached directly or through a link and under any case of their
    // name. Anything else, including any name the page cannot carry, gives false rather than an
    // error.
    const Case cases[] = {
        {dir(QStringLiteral("file.txt")), true},
        {dir(QStringLiteral("File.TXT")), true},
        {dir(QStringLiteral("locked.txt")), true}, // no access is asked for
        {dir(QStringLiteral("linkfile")), true},
        {dir(QStringLiteral("dir")), false},
        {dir(QStringLiteral("fifo")), false},      // and must not wait for a writer
        {dir(QStringLiteral("linkfifo")), false},
        {dir(QStringLiteral("sock")), false},
        {dir(QStringLiteral("dangling")), false},
        {dir(QStringLiteral("missing.txt")), false},
        {dir(QStringLiteral(u"\u65e5\u672c.txt")), false},
        {QStringLiteral("/dev/null"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs.OpenExisting(c.path), c.opens) << c.path.toStdString();
}

// --- lookup --------------------------------------------------------------------------------

TEST_F(NarrowFsTest, StalePathsResolveToTheNameOnDisk)
{
    dir.write(QStringLiteral("Photos/Summer/My Holiday.JPG"));
    struct Case {
        QString asked;
        QString onDisk;
    };
    // Each component of the asked path is matched without regard to case and replaced by the
    // spelling found. Doubled and trailing separators vanish, so a path naming a folder resolves
    // without a trailing slash.
    const Case cases[] = {
        {QStringLiteral("Photos/Summer/My Holiday.JPG"), QStringLiteral("Photos/Summer/My Holiday.JPG")},
        {QStringLiteral("photos/summer/my holiday.jpg"), QStringLiteral("Photos/Summer/My Holiday.JPG")},
        {QStringLiteral("PHOTOS/Summer/MY HOLIDAY.jpg"), QStringLiteral("Photos/Summer/My Holiday.JPG")},
        {QStringLiteral("photos//SUMMER/"), QStringLiteral("Photos/Summer")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs.Resolve(dir(c.asked)), dir(c.onDisk)) << c.asked.toStdString();
}

TEST_F(NarrowFsTest, ExactNameWinsAndAmbiguityIsNotFound)
{
    dir.write(QStringLiteral("a.txt"), "lower");
    dir.write(QStringLiteral("A.TXT"), "upper");
    dir.mkdir(QStringLiteral("sub"));
    dir.mkdir(QStringLiteral("SUB"));
    dir.write(QStringLiteral("sub/x.txt"));

    // A spelling that exists exactly is taken even though a twin also matches it
    // case-insensitively.
    EXPECT_EQ(fs.Resolve(dir(QStringLiteral("a.txt"))), dir(QStringLiteral("a.txt")));
    EXPECT_EQ(fs.Resolve(dir(QStringLiteral("A.TXT"))), dir(QStringLiteral("A.TXT")));
    // A spelling that matches both twins but neither exactly is ambiguous and counts as not found.
    EXPECT_EQ(ErrorOf([&] { fs.Resolve(dir(QStringLiteral("a.TXT"))); }), ErrNo::FileNotFound);
    // When the ambiguous name is a folder inside the path, the error is PathNotFound instead.
    EXPECT_EQ(ErrorOf([&] { fs.Resolve(dir(QStringLiteral("Sub/x.txt"))); }), ErrNo::PathNotFound);
    // Here the folder matches exactly, and inside it only one file matches the name
    // case-insensitively, so that file is taken.
    EXPECT_EQ(fs.Resolve(dir(QStringLiteral("sub/X.TXT"))), dir(QStringLiteral("sub/x.txt")));
}

TEST_F(NarrowFsTest, NamesTheCodePageCannotCarryNeverResolve)
{
    // The first name lies outside the Western page; the accented one lies inside it.
    dir.write(QStringLiteral(u"\u65e5\u672c.txt"));
    dir.write(QStringLiteral(u"caf\u00e9.txt"));
    const RawFile raw(Bytes(dir.path()) + "/bad\xff.txt");
    // A carriable name that folds like an uncarriable one must not reach it.
    dir.write(QStringLiteral(u"\u212a.txt")); // Kelvin sign, folds to 'k'

    // The uncarriable names never reach their entry, and neither do the spellings a narrow form
    // would give them ('?' for each lacking character, or U+FFFD for the raw byte). Every query
    // refuses them as bad names, not as missing ones.
    for (const QString& path : {dir(QStringLiteral(u"\u65e5\u672c.txt")), dir(QStringLiteral("??.txt")),
             dir(QStringLiteral(u"bad\ufffd.txt")), dir(QStringLiteral("bad?.txt"))}) {
        EXPECT_EQ(ErrorOf([&] { fs.GetAttr(path); }), ErrNo::BadFileName) << path.toStdString();
        EXPECT_FALSE(fs.OpenExisting(path));
        EXPECT_EQ(ErrorOf([&] { fs.FileDateTime(path); }), ErrNo::BadFileName);
    }
    // k.txt is carried and folds to the same name as the Kelvin-sign file, yet it gives only not
    // found, so folding never reaches a name outside the page.
    EXPECT_EQ(ErrorOf([&] { fs.GetAttr(dir(QStringLiteral("k.txt"))); }), ErrNo::FileNotFound);
    // An upper-case spelling of a carried accented name finds the file and gives the plain file
    // value.
    EXPECT_EQ(fs.GetAttr(dir(QStringLiteral(u"CAF\u00c9.TXT"))), 32);

    // The same Cyrillic name is bad in the Western page and fine in the Cyrillic one.
    dir.write(QStringLiteral(u"\u0424\u0430\u0439\u043b.txt"));
    // With the Western page the upper-case Cyrillic spelling is refused as a bad name, while a
    // NarrowFs over 1251 resolves it to the lower-case name on disk.
    const QString upper = dir(QStringLiteral(u"\u0424\u0410\u0419\u041b.TXT"));
    EXPECT_EQ(ErrorOf([&] { fs.GetAttr(upper); }), ErrNo::BadFileName);
    NarrowFs cyrillic(CodePage::Windows(1251));
    EXPECT_EQ(cyrillic.Resolve(upper), dir(QStringLiteral(u"\u0424\u0430\u0439\u043b.txt")));
}

TEST_F(NarrowFsTest, FileDateTimeOfFilesAndFolders)
{
    const QString file = dir.write(QStringLiteral("Stamp.txt"));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    {
        // The QFile is closed at the end of this block, before the time is read back.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // The time is read through a stale upper-case spelling and must equal the one just set.
    EXPECT_EQ(fs.FileDateTime(dir(QStringLiteral("STAMP.TXT"))), when);
    EXPECT_TRUE(fs.FileDateTime(dir.path()).isValid());
    MakeFifo(dir(QStringLiteral("fifo")));
    Symlink(dir(QStringLiteral("gone")), dir(QStringLiteral("dangling")));
    // A fifo or a dangling link gives no date and counts as not found, while a missing folder in
    // the path gives PathNotFound.
    EXPECT_EQ(ErrorOf([&] { fs.FileDateTime(dir(QStringLiteral("fifo"))); }), ErrNo::FileNotFound);
    EXPECT_EQ(ErrorOf([&] { fs.FileDateTime(dir(QStringLiteral("dangling"))); }), ErrNo::FileNotFound);
    EXPECT_EQ(ErrorOf([&] { fs.FileDateTime(dir(QStringLiteral("none/x"))); }), ErrNo::PathNotFound);
}

// --- listings ------------------------------------------------------------------------------

TEST_F(NarrowFsTest, DirMatchesPatternAndMask)
{
    // Names that sort apart in upper case, with and without extension, hidden and not; the next
    // lines add a name the page cannot carry and a name of raw bytes.
    for (const char* name : {"a.txt", "B.TXT", "noext", "c.doc", ".hidden.txt", "~temp.txt", "x.txtx", "ab.txt"})
        dir.write(QString::fromLatin1(name));
    dir.write(QStringLiteral(u"\u65e5.txt"));
    const RawFile raw(Bytes(dir.path()) + "/raw\xff.txt");
    dir.mkdir(QStringLiteral("sub"));
    dir.mkdir(QStringLiteral("sub.txt"));
    dir.mkdir(QStringLiteral(".hsub"));
    Symlink(dir(QStringLiteral("sub")), dir(QStringLiteral("linkdir")));
    Symlink(dir(QStringLiteral("a.txt")), dir(QStringLiteral("link.txt")));
    MakeFifo(dir(QStringLiteral("fifo.txt")));
    MakeSocket(dir(QStringLiteral("sock.txt")));

    // Expected lists are in listing order: upper-case comparison, so '.' < '?' < letters < '~'.
    struct Case {
        QString pattern;
        int mask;
        QStringList names;
    };
    // Listed names are narrow forms, so the uncarriable names appear with '?' in place of each
    // lacking character or byte. A link to a file counts as a file, while folders, links to
    // folders, the fifo and the socket are never listed under mask 0.
    const QStringList files = {QStringLiteral("?.txt"), QStringLiteral("a.txt"), QStringLiteral("ab.txt"),
        QStringLiteral("B.TXT"), QStringLiteral("c.doc"), QStringLiteral("link.txt"), QStringLiteral("noext"),
        QStringLiteral("raw?.txt"), QStringLiteral("x.txtx"), QStringLiteral("~temp.txt")};
    const QStringList txt = {QStringLiteral("?.txt"), QStringLiteral("a.txt"), QStringLiteral("ab.txt"),
        QStringLiteral("B.TXT"), QStringLiteral("link.txt"), QStringLiteral("raw?.txt"), QStringLiteral("~temp.txt")};
    // The cases show the mask: 2 adds names with a leading dot, 16 adds folders and links to
    // folders, and 4 changes nothing in this folder. An empty pattern, '*' and '*.*' match
    // everything, and '*.txt' matches the extension exactly apart from case, so x.txtx stays out.
    // '?' matches one character, '*.' and 'noext.*' match a name without extension, and a pattern
    // holding a separator matches nothing.
    const Case cases[] = {
        {QStringLiteral("*.*"), 0, files},
        {QStringLiteral("*"), 0, files},
        {QString(), 0, files},
        {QStringLiteral("*.*"), 4, files},
        {QStringLiteral("*.*"), 6, QStringList{QStringLiteral(".hidden.txt")} + files},
        {QStringLiteral("*.txt"), 0, txt},
        {QStringLiteral("*.TXT"), 0, txt},
        {QStringLiteral("*.txt"), 2, QStringList{QStringLiteral(".hidden.txt")} + txt},
        {QStringLiteral("?.txt"), 0, {QStringLiteral("?.txt"), QStringLiteral("a.txt"), QStringLiteral("B.TXT")}},
        {QStringLiteral("A.TXT"), 0, {QStringLiteral("a.txt")}},
        {QStringLiteral("s*"), 16, {QStringLiteral("sub"), QStringLiteral("sub.txt")}},
        {QStringLiteral("*.*"), 18,
            {QStringLiteral(".hidden.txt"), QStringLiteral(".hsub"), QStringLiteral("?.txt"), QStringLiteral("a.txt"),
                QStringLiteral("ab.txt"), QStringLiteral("B.TXT"), QStringLiteral("c.doc"), QStringLiteral("link.txt"),
                QStringLiteral("linkdir"), QStringLiteral("noext"), QStringLiteral("raw?.txt"), QStringLiteral("sub"),
                QStringLiteral("sub.txt"), QStringLiteral("x.txtx"), QStringLiteral("~temp.txt")}},
        {QStringLiteral("*."), 0, {QStringLiteral("noext")}},
        {QStringLiteral("noext.*"), 0, {QStringLiteral("noext")}},
        {QStringLiteral("*.doc"), 0, {QStringLiteral("c.doc")}},
        {QStringLiteral("*.pdf"), 6, {}},
        {QStringLiteral("*/*"), 6, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs.Dir(dir.path(), c.pattern, c.mask), c.names) << c.pattern.toStdString() << " mask " << c.mask;
    // None of these three calls throws: an upper-case spelling of the empty folder, a missing
    // folder and a file all give an empty list.
    EXPECT_EQ(fs.Dir(dir(QStringLiteral("SUB")), QStringLiteral("*.*"), 6), QStringList());
    EXPECT_EQ(fs.Dir(dir(QStringLiteral("missing")), QStringLiteral("*.*"), 6), QStringList());
    EXPECT_EQ(fs.Dir(dir(QStringLiteral("a.txt")), QStringLiteral("*.*"), 6), QStringList());
}

// A pattern without wildcards is answered from the folder's index rather than a listing: for
// every kind of entry, every mask and any spelling it gives the names a listing would, also
// right after the folder changed.
TEST_F(NarrowFsTest, DirOfOneNameAnswersAsTheListingDoes)
{
    // Twins differing in case, a hidden file, an accented name and every kind of entry, so that
    // each literal can be checked against a listing.
    for (const char* name : {"a.txt", "A.TXT", "noext", ".hidden.txt", "x.txtx"})
        dir.write(QString::fromLatin1(name));
    dir.write(QStringLiteral(u"\u00c9t\u00e9.txt"));
    dir.mkdir(QStringLiteral("sub"));
    dir.mkdir(QStringLiteral(".hsub"));
    Symlink(dir(QStringLiteral("sub")), dir(QStringLiteral("linkdir")));
    Symlink(dir(QStringLiteral("a.txt")), dir(QStringLiteral("link.txt")));
    Symlink(dir(QStringLiteral("gone")), dir(QStringLiteral("dangling")));
    MakeFifo(dir(QStringLiteral("fifo.txt")));
    MakeSocket(dir(QStringLiteral("sock.txt")));

    // The reference answer lists everything with '*' under the same mask and keeps, in listing
    // order, the names equal to the literal after case folding.
    const auto listed = [&](const QString& literal, int mask) {
        QStringList names;
        for (const QString& n : fs.Dir(dir.path(), QStringLiteral("*"), mask))
            if (n.toCaseFolded() == literal.toCaseFolded())
                names << n;
        return names;
    };
    const QStringList literals = {QStringLiteral("a.txt"), QStringLiteral("A.txt"), QStringLiteral("NOEXT"),
        QStringLiteral(".HIDDEN.TXT"), QStringLiteral("X.TXTX"), QStringLiteral(u"\u00e9T\u00c9.TXT"), QStringLiteral("Sub"),
        QStringLiteral(".hsub"), QStringLiteral("LINKDIR"), QStringLiteral("link.TXT"), QStringLiteral("Dangling"),
        QStringLiteral("fifo.txt"), QStringLiteral("sock.txt"), QStringLiteral("absent.txt"), QStringLiteral("x.txt")};
    // Every mask is tried with every literal, including absent names and x.txt, which only
    // resembles x.txtx.
    for (const int mask : {0, 2, 4, 6, 16, 18, 22})
        for (const QString& literal : literals)
            EXPECT_EQ(fs.Dir(dir.path(), literal, mask), listed(literal, mask)) << literal.toStdString() << " mask " << mask;
    // Both twins answer the literal, the upper-case one first, matching the tie order of the
    // listing.
    EXPECT_EQ(fs.Dir(dir.path(), QStringLiteral("A.TXT"), 0), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("a.txt")}));

    // Changes at once after a lookup, within one clock tick.
    ASSERT_EQ(fs.Dir(dir.path(), QStringLiteral("noext"), 0), QStringList{QStringLiteral("noext")});
    // After a rename made behind NarrowFs's back, the literal must give the new spelling at the
    // very next call.
    ASSERT_EQ(::rename(Bytes(dir(QStringLiteral("noext"))).constData(), Bytes(dir(QStringLiteral("NoExt"))).constData()), 0);
    EXPECT_EQ(fs.Dir(dir.path(), QStringLiteral("noext"), 0), QStringList{QStringLiteral("NoExt")});
    ASSERT_EQ(::unlink(Bytes(dir(QStringLiteral("NoExt"))).constData()), 0);
    EXPECT_EQ(fs.Dir(dir.path(), QStringLiteral("noext"), 0), QStringList());
    dir.write(QStringLiteral("new.txt"));
    EXPECT_EQ(fs.Dir(dir.path(), QStringLiteral("NEW.TXT"), 0), QStringList{QStringLiteral("new.txt")});
}

TEST_F(NarrowFsTest, DirSortsByUpperCaseWithAStableTieBreak)
{
    for (const char* name : {"b", "A", "a", "C", "_x", "10", "9"})
        dir.write(QString::fromLatin1(name));
    // Upper-case forms are compared character by character, which puts 10 before 9 and '_' after
    // the letters; A and a compare equal and A stays first.
    EXPECT_EQ(fs.Dir(dir.path(), QStringLiteral("*"), 0),
        (QStringList{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("A"), QStringLiteral("a"),
            QStringLiteral("b"), QStringLiteral("C"), QStringLiteral("_x")}));
}

TEST_F(NarrowFsTest, SubFolderNamesListFoldersInFullUnicode)
{
    dir.mkdir(QStringLiteral("beta"));
    dir.mkdir(QStringLiteral("Alpha"));
    dir.mkdir(QStringLiteral(".hidden"));
    dir.mkdir(QStringLiteral(u"\u65e5\u672c"));
    dir.write(QStringLiteral("file.txt"));
    MakeFifo(dir(QStringLiteral("fifo")));
    Symlink(dir(QStringLiteral("beta")), dir(QStringLiteral("gamma")));
    Symlink(dir(QStringLiteral("file.txt")), dir(QStringLiteral("delta")));

    // Only folders and links to folders are listed, hidden ones and names outside the page
    // included. The names come in full Unicode rather than narrow form and are ordered
    // case-insensitively, while the file, the fifo and the link to a file stay out.
    EXPECT_EQ(fs.SubFolderNames(dir.path()),
        (QStringList{QStringLiteral(".hidden"), QStringLiteral("Alpha"), QStringLiteral("beta"),
            QStringLiteral("gamma"), QStringLiteral(u"\u65e5\u672c")}));
    // BETA finds the folder beta, which has no sub-folders, so the list is empty.
    EXPECT_EQ(fs.SubFolderNames(dir(QStringLiteral("BETA"))), QStringList());
    // Unlike Dir, SubFolderNames throws PathNotFound for a missing folder or a file.
    EXPECT_EQ(ErrorOf([&] { fs.SubFolderNames(dir(QStringLiteral("missing"))); }), ErrNo::PathNotFound);
    EXPECT_EQ(ErrorOf([&] { fs.SubFolderNames(dir(QStringLiteral("file.txt"))); }), ErrNo::PathNotFound);
    // The folder being listed must itself be named through the page, so a name outside the page is
    // refused.
    EXPECT_EQ(ErrorOf([&] { fs.SubFolderNames(dir(QStringLiteral(u"\u65e5\u672c"))); }), ErrNo::BadFileName);
}

TEST_F(NarrowFsTest, UnreadableFolderIsRefusedWithoutRootsPrivileges)
{
    dir.mkdir(QStringLiteral("closed/inner"));
    dir.mkdir(QStringLiteral("open/inner"));
    dir.write(QStringLiteral("closed/a.txt"));
    // The temporary folder and open must be passable by the unprivileged child.
    ChangeMode(dir.path(), 0755);
    ChangeMode(dir(QStringLiteral("open")), 0755);
    ChangeMode(dir(QStringLiteral("closed")), 0311); // may be entered, not read

    // Root would read the closed folder anyway, so the checks run in a child without those rights.
    // Each failing step returns its own status, and a negative status means the child could not
    // drop them.
    const int status = RunUnprivileged([&] {
        NarrowFs child(CodePage::Windows(1252));
        if (child.SubFolderNames(dir(QStringLiteral("OPEN"))) != QStringList{QStringLiteral("inner")})
            return 1;
        // Dir on the unreadable folder gives an empty list, not an error.
        if (!child.Dir(dir(QStringLiteral("closed")), QStringLiteral("*.*"), 6).isEmpty())
            return 2;
        // The file inside still opens under its exact spelling, since entering the folder is
        // allowed.
        if (!child.OpenExisting(dir(QStringLiteral("closed/a.txt"))))
            return 3;
        try {
            child.SubFolderNames(dir(QStringLiteral("closed")));
        } catch (const PlatformError& e) {
            return e.number() == ErrNo::PermissionDenied ? 0 : 4;
        }
        return 5;
    });
    // Permissions are restored before the result is judged, so the temporary folder can be removed
    // even when the test is skipped or fails.
    ChangeMode(dir(QStringLiteral("closed")), 0755);
    if (status < 0)
        GTEST_SKIP() << "cannot drop privileges in a child process";
    EXPECT_EQ(status, 0);
}

TEST_F(NarrowFsTest, RootFolder)
{
    // A doubled root separator still names the root.
    EXPECT_TRUE(fs.IsRootFolder(QStringLiteral("/")));
    EXPECT_TRUE(fs.IsRootFolder(QStringLiteral("//")));
    EXPECT_FALSE(fs.IsRootFolder(dir.path()));
    // A missing path throws rather than answering false.
    EXPECT_EQ(ErrorOf([&] { fs.IsRootFolder(dir(QStringLiteral("missing"))); }), ErrNo::FileNotFound);
}

// --- rename --------------------------------------------------------------------------------

TEST_F(NarrowFsTest, RenameChangesCaseInPlace)
{
    dir.write(QStringLiteral("Photos/my HOLIDAY photo.JPG"), "jpeg bytes");
    // The rename changes only the case, in the same folder, and the content goes with it.
    fs.Rename(dir(QStringLiteral("Photos/my HOLIDAY photo.JPG")), dir(QStringLiteral("Photos/My Holiday Photo.jpg")));
    EXPECT_EQ(FileNamesBelow(dir.path()), QStringList{QStringLiteral("Photos/My Holiday Photo.jpg")});
    EXPECT_EQ(ReadAll(dir(QStringLiteral("Photos/My Holiday Photo.jpg"))), QByteArray("jpeg bytes"));

    // The old path still names the file, so the same rename can run again, and so can others.
    // A folder spelled otherwise than on disk names no folder here: the file system keeps case.
    fs.Rename(dir(QStringLiteral("Photos/my HOLIDAY photo.JPG")), dir(QStringLiteral("Photos/My Holiday Photo.jpg")));
    EXPECT_EQ(ErrorOf([&] { fs.Rename(dir(QStringLiteral("photos/my HOLIDAY photo.JPG")), dir(QStringLiteral("photos/MY HOLIDAY PHOTO.JPG"))); }),
        ErrNo::PathNotFound);
    // The original spelling is followed again to the renamed file, this time to a third spelling.
    fs.Rename(dir(QStringLiteral("Photos/my HOLIDAY photo.JPG")), dir(QStringLiteral("Photos/MY HOLIDAY PHOTO.JPG")));
    EXPECT_EQ(FileNamesBelow(dir.path()), QStringList{QStringLiteral("Photos/MY HOLIDAY PHOTO.JPG")});
    EXPECT_EQ(ReadAll(dir(QStringLiteral("Photos/MY HOLIDAY PHOTO.JPG"))), QByteArray("jpeg bytes"));
}

TEST_F(NarrowFsTest, RenameToTheSameNameChangesNothing)
{
    const QString file = dir.write(QStringLiteral("same.txt"), "same");
    // The folder's times are taken before the calls, to show that neither call touches the folder.
    const QDateTime before = QFileInfo(dir.path()).lastModified();
    struct stat st1, st2;
    ASSERT_EQ(::stat(Bytes(dir.path()).constData(), &st1), 0);
    // Renaming a file to its own name succeeds and changes nothing.
    fs.Rename(file, file);
    // A spelling the file never had under this program is not followed on a file system that
    // keeps case.
    EXPECT_EQ(ErrorOf([&] { fs.Rename(dir(QStringLiteral("SAME.TXT")), file); }), ErrNo::FileNotFound);
    ASSERT_EQ(::stat(Bytes(dir.path()).constData(), &st2), 0);
    EXPECT_EQ(st1.st_ctim.tv_nsec, st2.st_ctim.tv_nsec); // the folder was not touched
    EXPECT_EQ(st1.st_ctim.tv_sec, st2.st_ctim.tv_sec);
    EXPECT_EQ(QFileInfo(dir.path()).lastModified(), before);
    EXPECT_EQ(FileNamesBelow(dir.path()), QStringList{QStringLiteral("same.txt")});
}

TEST_F(NarrowFsTest, RenameNeverReplacesAnotherFile)
{
    dir.write(QStringLiteral("a.txt"), "lower");
    dir.write(QStringLiteral("A.TXT"), "upper");
    dir.write(QStringLiteral("x.txt"), "x");
    dir.write(QStringLiteral("Y.txt"), "y");
    // The digest and the names taken before all attempts must be unchanged after them.
    const QByteArray digest = ContentDigest(dir.path());
    const QStringList names = FileNamesBelow(dir.path());

    struct Case {
        const char* from;
        const char* to;
    };
    // Each target is refused as already existing: the twin itself, the twin under another case, or
    // another file matched exactly or case-insensitively.
    const Case cases[] = {
        {"a.txt", "A.TXT"}, // exact twin
        {"a.txt", "a.TxT"}, // twin found case-insensitively
        {"A.TXT", "a.txt"},
        {"x.txt", "Y.txt"}, // another file, exactly
        {"x.txt", "y.TXT"}, // another file, case-insensitively
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { fs.Rename(dir(QString::fromLatin1(c.from)), dir(QString::fromLatin1(c.to))); }),
            ErrNo::FileAlreadyExists)
            << c.from << " -> " << c.to;
    }
    EXPECT_EQ(ContentDigest(dir.path()), digest);
    EXPECT_EQ(FileNamesBelow(dir.path()), names);
}

TEST_F(NarrowFsTest, RenameRefusesWhatItCannotDo)
{
    dir.write(QStringLiteral("file.txt"), "keep");
    dir.mkdir(QStringLiteral("folder"));
    MakeFifo(dir(QStringLiteral("fifo")));
    struct Case {
        QString from;
        QString to;
        int error;
    };
    // Each problem has its own number. A missing source is FileNotFound, and a missing folder in
    // either path is PathNotFound. A target the page cannot carry, or one holding '?', is a bad
    // name, and a folder as target already exists. A folder as source gives PathFileAccess, and a
    // fifo as source counts as not found.
    const Case cases[] = {
        {dir(QStringLiteral("missing.txt")), dir(QStringLiteral("Missing.txt")), ErrNo::FileNotFound},
        {dir(QStringLiteral("nodir/a.txt")), dir(QStringLiteral("nodir/A.txt")), ErrNo::PathNotFound},
        {dir(QStringLiteral("file.txt")), dir(QStringLiteral("nodir/file.txt")), ErrNo::PathNotFound},
        {dir(QStringLiteral("file.txt")), dir(QStringLiteral(u"\u65e5.txt")), ErrNo::BadFileName},
        {dir(QStringLiteral("file.txt")), dir(QStringLiteral("what?.txt")), ErrNo::BadFileName},
        {dir(QStringLiteral("file.txt")), dir(QStringLiteral("folder")), ErrNo::FileAlreadyExists},
        {dir(QStringLiteral("folder")), dir(QStringLiteral("FOLDER")), ErrNo::PathFileAccess},
        {dir(QStringLiteral("fifo")), dir(QStringLiteral("FIFO")), ErrNo::FileNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { fs.Rename(c.from, c.to); }), c.error) << c.from.toStdString() << " -> " << c.to.toStdString();
    // The entries and the content are as they were before any of the refused calls.
    EXPECT_EQ(FileNamesBelow(dir.path()), (QStringList{QStringLiteral("fifo"), QStringLiteral("file.txt")}));
    EXPECT_EQ(ReadAll(dir(QStringLiteral("file.txt"))), QByteArray("keep"));
}

TEST_F(NarrowFsTest, RenameInAFolderWithoutWritePermissionIsRefused)
{
    dir.write(QStringLiteral("box/a.txt"));
    ChangeMode(dir.path(), 0755);
    // box may be read and entered but not written, so its entries cannot change name.
    ChangeMode(dir(QStringLiteral("box")), 0555);
    const int status = RunUnprivileged([&] {
        NarrowFs child(CodePage::Windows(1252));
        try {
            child.Rename(dir(QStringLiteral("box/a.txt")), dir(QStringLiteral("box/A.txt")));
        } catch (const PlatformError& e) {
            return e.number() == ErrNo::PermissionDenied ? 0 : 1;
        }
        return 2;
    });
    ChangeMode(dir(QStringLiteral("box")), 0755);
    if (status < 0)
        GTEST_SKIP() << "cannot drop privileges in a child process";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FileNamesBelow(dir.path()), QStringList{QStringLiteral("box/a.txt")});
}

TEST_F(NarrowFsTest, RenameMovesALinkNotItsTarget)
{
    dir.write(QStringLiteral("target.txt"), "t");
    Symlink(dir(QStringLiteral("target.txt")), dir(QStringLiteral("link.txt")));
    Symlink(dir(QStringLiteral("gone")), dir(QStringLiteral("dangling")));
    // Both links, one with a live target and one dangling, are renamed as links; the target file
    // keeps its name and content.
    fs.Rename(dir(QStringLiteral("link.txt")), dir(QStringLiteral("Link.TXT")));
    fs.Rename(dir(QStringLiteral("dangling")), dir(QStringLiteral("Dangling")));
    EXPECT_EQ(QFileInfo(dir(QStringLiteral("Link.TXT"))).symLinkTarget(), dir(QStringLiteral("target.txt")));
    EXPECT_TRUE(QFileInfo(dir(QStringLiteral("Dangling"))).isSymLink());
    EXPECT_EQ(ReadAll(dir(QStringLiteral("target.txt"))), QByteArray("t"));
}

// --- the folder index ---------------------------------------------------------------------

TEST_F(NarrowFsTest, IndexFollowsOwnRenamesAndOutsideChanges)
{
    // Twenty files in one folder, each holding its own number.
    for (int i = 0; i < 20; ++i)
        dir.write(QStringLiteral("file%1.txt").arg(i), QByteArray::number(i));

    // Our own renames, one after another in the same folder.
    for (int i = 0; i < 20; ++i)
        fs.Rename(dir(QStringLiteral("file%1.txt").arg(i)), dir(QStringLiteral("FILE%1.TXT").arg(i)));
    // Both the original spelling and a third one resolve to the new name, so every rename in the
    // run updated the folder's index.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(fs.Resolve(dir(QStringLiteral("file%1.txt").arg(i))), dir(QStringLiteral("FILE%1.TXT").arg(i)));
        EXPECT_EQ(fs.Resolve(dir(QStringLiteral("File%1.Txt").arg(i))), dir(QStringLiteral("FILE%1.TXT").arg(i)));
    }

    // Changes made by others right after, within the same clock tick or not.
    ASSERT_TRUE(QFile::rename(dir(QStringLiteral("FILE0.TXT")), dir(QStringLiteral("moved.txt"))));
    EXPECT_EQ(ErrorOf([&] { fs.Resolve(dir(QStringLiteral("file0.txt"))); }), ErrNo::FileNotFound);
    EXPECT_EQ(fs.Resolve(dir(QStringLiteral("MOVED.TXT"))), dir(QStringLiteral("moved.txt")));

    // A file created outside is found at the next lookup, under any case.
    dir.write(QStringLiteral("New.txt"));
    EXPECT_EQ(fs.Resolve(dir(QStringLiteral("new.TXT"))), dir(QStringLiteral("New.txt")));

    ASSERT_TRUE(QFile::remove(dir(QStringLiteral("FILE1.TXT"))));
    EXPECT_EQ(ErrorOf([&] { fs.GetAttr(dir(QStringLiteral("file1.txt"))); }), ErrNo::FileNotFound);

    // A file created outside under the exact target name is never replaced.
    dir.write(QStringLiteral("Late.txt"), "late");
    // The rename onto a name another program just created is refused, and both files keep their
    // contents.
    EXPECT_EQ(ErrorOf([&] { fs.Rename(dir(QStringLiteral("FILE3.TXT")), dir(QStringLiteral("Late.txt"))); }),
        ErrNo::FileAlreadyExists);
    EXPECT_EQ(ReadAll(dir(QStringLiteral("Late.txt"))), QByteArray("late"));
    EXPECT_EQ(ReadAll(dir(QStringLiteral("FILE3.TXT"))), QByteArray("3"));
}

TEST_F(NarrowFsTest, TwinAppearingOutsideBlocksLookupAndRename)
{
    dir.write(QStringLiteral("report.txt"), "ours");
    // The file is first renamed by NarrowFs, so the index knows its stale spelling.
    fs.Rename(dir(QStringLiteral("report.txt")), dir(QStringLiteral("Report.txt")));
    ASSERT_EQ(fs.Resolve(dir(QStringLiteral("REPORT.TXT"))), dir(QStringLiteral("Report.txt")));
    // Folder times advance in clock ticks; a twin made in the very tick of our last look could
    // pass unseen until the folder changes again, so this one is made a tick later.
    QThread::msleep(30);
    dir.write(QStringLiteral("REPORT.txt"), "theirs");

    // report.TXT now matches both the renamed file and the new twin, so the lookup is ambiguous.
    EXPECT_EQ(ErrorOf([&] { fs.Resolve(dir(QStringLiteral("report.TXT"))); }), ErrNo::FileNotFound);
    // The rename target differs from the twin only in case, so the rename is refused and neither
    // file is touched.
    EXPECT_EQ(ErrorOf([&] { fs.Rename(dir(QStringLiteral("Report.txt")), dir(QStringLiteral("report.TXT"))); }),
        ErrNo::FileAlreadyExists);
    EXPECT_EQ(ReadAll(dir(QStringLiteral("Report.txt"))), QByteArray("ours"));
    EXPECT_EQ(ReadAll(dir(QStringLiteral("REPORT.txt"))), QByteArray("theirs"));
}

TEST_F(NarrowFsTest, ManyFoldersStayCorrectBeyondTheIndexCapacity)
{
    // 150 folders, each renamed twice in turn. By the second round a folder's state from the first
    // may have been dropped, and the stale listed name must still resolve.
    constexpr int kFolders = 150;
    for (int i = 0; i < kFolders; ++i)
        dir.write(QStringLiteral("d%1/name.txt").arg(i));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kFolders; ++i) {
            const QString from = dir(QStringLiteral("d%1/name.txt").arg(i));
            // Round 0 renames to NAME.TXT; round 1 starts again from the listed name.txt, stale by
            // then, and renames to Name.Txt.
            const QString to = dir(QString::fromLatin1(round == 0 ? "d%1/NAME.TXT" : "d%1/Name.Txt").arg(i));
            fs.Rename(from, to);
            // Right after each rename, the old path must resolve to the new name.
            ASSERT_EQ(fs.Resolve(from), to);
        }
    }
}

// One batch over more folders than are kept open and indexed, two folders at a time in turn,
// so that renames switch between folders whose state is held and folders whose state was
// dropped meanwhile: every rename lands in its own folder, stale names follow this batch's
// renames, and a target another program made meanwhile is never replaced.
TEST_F(NarrowFsTest, ABatchOverManyFoldersInTurnKeepsEachFolderApart)
{
    constexpr int kFolders = 80;
    constexpr int kFiles = 3;
    for (int i = 0; i < kFolders; ++i)
        for (int k = 0; k < kFiles; ++k)
            dir.write(QStringLiteral("d%1/f%2.txt").arg(i).arg(k), QByteArray::number(i * 10 + k));
    // Folders 3, 10, 17 and every seventh after them get a file from outside in the last round.
    auto taken = [](int i) { return i % 7 == 3; };
    // One batch spans all three rounds and every folder.
    NarrowFs::Batch batch(fs);
    for (int round = 0; round < 3; ++round) {
        for (int pair = 0; pair < kFolders; pair += 2) {
            // The two folders in turn, then each file after the one before it in the same folder
            // (the second after a target found taken).
            for (const auto& [offset, k] : {std::pair{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}}) {
                const int i = pair + offset;
                SCOPED_TRACE(QStringLiteral("round %1 folder %2 file %3").arg(round).arg(i).arg(k).toStdString());
                // Every round starts from the listed name, stale after round 0.
                const QString from = dir(QStringLiteral("d%1/f%2.txt").arg(i).arg(k));
                const QString to = dir(QString::fromLatin1(round == 1 ? "d%1/F%2.TXT" : "d%1/F%2.txt").arg(i).arg(k));
                // In round 2 the file has been at F1.TXT since round 1. Another program writes the
                // exact target F1.txt just before the rename, which must be refused and leave that
                // file as written.
                if (round == 2 && k == 1 && taken(i)) {
                    dir.write(QStringLiteral("d%1/F1.txt").arg(i), "other");
                    EXPECT_EQ(ErrorOf([&] { fs.Rename(from, to); }), ErrNo::FileAlreadyExists);
                    EXPECT_EQ(ReadAll(to), QByteArray("other"));
                    continue;
                }
                // The RenameNote must carry this folder's host bytes and this target's name, not
                // those of the folder used just before.
                RenameNote note;
                fs.Rename(from, to, &note);
                EXPECT_EQ(note.folder, Bytes(dir(QStringLiteral("d%1").arg(i))));
                EXPECT_EQ(note.toName, Bytes(QFileInfo(to).fileName()));
                // Content i*10+k shows that the file moved is this folder's own; for example,
                // folder 5, file 2 holds 52.
                EXPECT_EQ(ReadAll(to), QByteArray::number(i * 10 + k));
            }
        }
    }
    for (int i = 0; i < kFolders; ++i) {
        QStringList expected{QStringLiteral("F0.txt"), QStringLiteral("F1.txt"), QStringLiteral("F2.txt")};
        // Folders with an outside file end with that F1.txt plus this batch's F1.TXT, which the
        // refused rename left in place.
        if (taken(i))
            expected << QStringLiteral("F1.TXT");
        expected.sort();
        QStringList names = QDir(dir(QStringLiteral("d%1").arg(i))).entryList(QDir::Files);
        names.sort();
        EXPECT_EQ(names, expected) << i;
    }
}

namespace {

// A folder made a moment ago counts as settled at once, as though the clock had moved on since;
// a test that changes a folder from outside moves the folder's times itself, so the change shows
// whatever the clock says.
class SettledFolders {
public:
    // Sets the clock offset NarrowFs reads in tests and clears it on destruction; the offset is a
    // static of NarrowFs, so it holds for every instance while this object lives.
    SettledFolders() { NarrowFs::clockAheadForTest = 10'000'000'000LL; }
    ~SettledFolders() { NarrowFs::clockAheadForTest = 0; }
    SettledFolders(const SettledFolders&) = delete;
    SettledFolders& operator=(const SettledFolders&) = delete;
};

// An outside change of a folder whose times show it even within the clock tick of the folder's
// last change: the modification time set well apart from any the folder had.
void MarkFolderChanged(const QString& folder)
{
    // Access and modification times both go to the same fixed second with zero nanoseconds.
    const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Bytes(folder).constData(), times, 0), 0) << folder.toStdString();
}

// Counts the calls NarrowFs makes to the hook before each move on its checked road; the arguments
// are ignored.
int checkedMoves = 0;
void CountCheckedMove(const char*, const QByteArray&, const QByteArray&)
{
    ++checkedMoves;
}

} // namespace

// A scan reads a folder, then a batch renames in it: the scan's reading is the folder's index,
// the folder is not read again, and even its first rename takes the batch's fast road (the checked
// road's moves are never called). The reading knew every entry, also those the scan's pattern left
// out, so a target clashing with a sub-folder or with a file of another extension is refused.
TEST_F(NarrowFsTest, AFolderTheScanReadIsNotReadAgainByTheRenamesThatFollow)
{
    SettledFolders settled;
    // Each file holds its own name, so its content shows which file ended where.
    for (const char* name : {"report.txt", "notes.txt", "clash.txt", "draft.txt", "budget.csv", ".hidden.txt"})
        dir.write(QStringLiteral("job/") + QLatin1String(name), name);
    dir.mkdir(QStringLiteral("job/Clash.TXT"));
    const QString job = dir(QStringLiteral("job"));

    // The counter is taken before the scan, so only this test's reads count.
    const quint64 before = fs.FolderReadsForTest();
    // The folder is given with a trailing separator, and the pattern leaves out the sub-folder and
    // budget.csv.
    const NarrowFs::ScanListing listing = fs.ListForScan(job + u'/', QStringLiteral("*.txt"));
    ASSERT_FALSE(listing.stamp.isEmpty());
    // The scan read the folder exactly once and returned a non-empty stamp for that reading.
    ASSERT_EQ(fs.FolderReadsForTest(), before + 1);

    checkedMoves = 0;
    // The hook is set only around the batch and cleared afterwards, so moves made by later tests
    // are not counted.
    NarrowFs::beforeMoveCallForTest = CountCheckedMove;
    {
        // The batch ends at the closing brace, before the read count and the hook count are
        // checked.
        NarrowFs::Batch batch(fs);
        fs.Rename(job + QStringLiteral("/report.txt"), job + QStringLiteral("/REPORT.TXT"));
        fs.Rename(job + QStringLiteral("/notes.txt"), job + QStringLiteral("/NOTES.TXT"));
        // The sub-folder Clash.TXT differs from the target only in case, so the file rename is
        // refused even though the scan's pattern skipped folders.
        EXPECT_EQ(ErrorOf([&] { fs.Rename(job + QStringLiteral("/clash.txt"), job + QStringLiteral("/CLASH.TXT")); }),
            ErrNo::FileAlreadyExists);
        // budget.csv lies outside the scan's pattern but still blocks a target that differs from
        // it only in case.
        EXPECT_EQ(ErrorOf([&] { fs.Rename(job + QStringLiteral("/draft.txt"), job + QStringLiteral("/Budget.CSV")); }),
            ErrNo::FileAlreadyExists);
    }
    NarrowFs::beforeMoveCallForTest = nullptr;
    EXPECT_EQ(fs.FolderReadsForTest(), before + 1) << "the folder was read by the scan only";
    EXPECT_EQ(checkedMoves, 0) << "every rename took the fast road, the first one too";

    // Hidden entries and folders are included, so the check would see anything that appeared or
    // vanished.
    QStringList names = QDir(job).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral(".hidden.txt"), QStringLiteral("Clash.TXT"), QStringLiteral("NOTES.TXT"),
                         QStringLiteral("REPORT.TXT"), QStringLiteral("budget.csv"), QStringLiteral("clash.txt"),
                         QStringLiteral("draft.txt")}));
    EXPECT_EQ(ReadAll(job + QStringLiteral("/REPORT.TXT")), QByteArray("report.txt"));
    EXPECT_EQ(ReadAll(job + QStringLiteral("/budget.csv")), QByteArray("budget.csv"));
}

// Between the scan and the renames, another program changes the folder: a twin of the target
// (differing only in case) appears, or another folder takes the scanned folder's place. The
// scan's reading is not the folder any more: the folder is read afresh, the rename is refused as
// "already exists", and nothing is replaced.
TEST_F(NarrowFsTest, AFolderChangedBetweenScanAndRenameIsReadAfresh)
{
    struct Case {
        const char* what;
        std::function<void(TempDir& here)> meanwhile;
    };
    // The second case moves no times by hand: the old folder is renamed away and a new one is
    // built at the same path with the same files plus the twin.
    const Case cases[] = {
        {"a twin of the target appears",
            [](TempDir& here) {
                here.write(QStringLiteral("job/Report.Txt"), "theirs");
                MarkFolderChanged(here(QStringLiteral("job")));
            }},
        {"another folder takes its place",
            [](TempDir& here) {
                ASSERT_TRUE(QDir().rename(here(QStringLiteral("job")), here(QStringLiteral("old"))));
                here.write(QStringLiteral("job/report.txt"), "report.txt");
                here.write(QStringLiteral("job/notes.txt"), "notes.txt");
                here.write(QStringLiteral("job/Report.Txt"), "theirs");
            }},
    };
    // Folders count as settled for every case, so a change is judged by the folder's times alone.
    SettledFolders settled;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the folder state NarrowFs keeps, so each case starts with no index.
        fs.ResetForTest();
        TempDir here;
        here.write(QStringLiteral("job/report.txt"), "report.txt");
        here.write(QStringLiteral("job/notes.txt"), "notes.txt");
        const QString job = here(QStringLiteral("job"));
        const quint64 before = fs.FolderReadsForTest();
        // The scan reads the folder once, and its reading serves as the index for the batch.
        ASSERT_FALSE(fs.ListForScan(job + u'/', QStringLiteral("*.txt")).stamp.isEmpty());

        c.meanwhile(here);

        NarrowFs::Batch batch(fs);
        EXPECT_EQ(ErrorOf([&] { fs.Rename(job + QStringLiteral("/report.txt"), job + QStringLiteral("/REPORT.TXT")); }),
            ErrNo::FileAlreadyExists);
        fs.Rename(job + QStringLiteral("/notes.txt"), job + QStringLiteral("/NOTES.TXT"));
        // Two reads: the scan's, and one fresh read once the change was noticed; the second rename
        // used that fresh reading without another.
        EXPECT_EQ(fs.FolderReadsForTest(), before + 2) << "read again after the change";
        EXPECT_EQ(ReadAll(job + QStringLiteral("/report.txt")), QByteArray("report.txt"));
        EXPECT_EQ(ReadAll(job + QStringLiteral("/Report.Txt")), QByteArray("theirs"));
        EXPECT_FALSE(QFileInfo::exists(job + QStringLiteral("/REPORT.TXT")));
    }
}

// The list holds Photos/photo.jpg; that folder is moved away and another folder PHOTOS holds an
// unrelated photo.jpg. On a file system that keeps case the listed path names nothing now, with
// or without a batch: the other folder's file is neither renamed nor followed to.
TEST_F(NarrowFsTest, AMissingFolderIsNeverTakenForAnotherSpellingOfIt)
{
    // Both without a batch and within one, the moved folder's old spelling must not be matched to
    // PHOTOS.
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "in a batch" : "alone");
        TempDir here;
        here.write(QStringLiteral("Photos/photo.jpg"), "listed");
        here.write(QStringLiteral("other/x.txt"), "x");
        ASSERT_TRUE(QDir().rename(here(QStringLiteral("Photos")), here(QStringLiteral("Moved"))));
        here.write(QStringLiteral("PHOTOS/photo.jpg"), "unrelated");
        // The batched run first renames in another folder, so the stale path is not the batch's
        // first rename.
        std::optional<NarrowFs::Batch> batch;
        if (batched) {
            batch.emplace(fs);
            fs.Rename(here(QStringLiteral("other/x.txt")), here(QStringLiteral("other/X.TXT")));
        }
        // The listed folder Photos is gone and PHOTOS differs from it only in case, so the rename
        // gives PathNotFound rather than reaching the unrelated file.
        EXPECT_EQ(ErrorOf([&] { fs.Rename(here(QStringLiteral("Photos/photo.jpg")), here(QStringLiteral("Photos/PHOTO.JPG"))); }),
            ErrNo::PathNotFound);
        // Follow refuses the same stale path in the same way.
        EXPECT_EQ(ErrorOf([&] { fs.Follow(here(QStringLiteral("Photos/photo.jpg"))); }), ErrNo::PathNotFound);
        EXPECT_EQ(QDir(here(QStringLiteral("PHOTOS"))).entryList(QDir::Files), QStringList{QStringLiteral("photo.jpg")});
        EXPECT_EQ(ReadAll(here(QStringLiteral("PHOTOS/photo.jpg"))), QByteArray("unrelated"));
        EXPECT_EQ(ReadAll(here(QStringLiteral("Moved/photo.jpg"))), QByteArray("listed"));
    }
}

// In one session: r.txt is renamed R.TXT, then something happens to R.TXT. The stale name r.txt
// is followed only to that very file as the rename left it (same inode, size and time), and only
// under the spelling the file had; both on the road of a lone rename and inside a batch.
TEST_F(NarrowFsTest, AStaleNameIsFollowedOnlyToTheVeryFileItsRenameLeft)
{
    struct Case {
        const char* what;
        QString asked;
        std::function<void(const QString& renamed)> meanwhile;
        bool followed;
    };
    // Only the first case follows the stale name. Each of the others changes one thing the rename
    // recorded: the spelling asked, the inode, the size, or the file altogether.
    const Case cases[] = {
        {"nothing happened", QStringLiteral("r.txt"), [](const QString&) {}, true},
        {"asked under a spelling the file never had", QStringLiteral("r.TXT"), [](const QString&) {}, false},
        {"replaced by another file of the same size and time", QStringLiteral("r.txt"),
            [](const QString& renamed) {
                // The replacement has the same five bytes and the times copied from lstat, and it
                // is renamed over the file, so only the inode differs.
                struct stat st;
                ASSERT_EQ(::lstat(Bytes(renamed).constData(), &st), 0);
                const QString other = renamed + QStringLiteral(".new");
                QFile f(other);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("ours!");
                f.close();
                const timespec times[2] = {st.st_atim, st.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, Bytes(other).constData(), times, 0), 0);
                ASSERT_EQ(::rename(Bytes(other).constData(), Bytes(renamed).constData()), 0);
            },
            false},
        {"edited in place", QStringLiteral("r.txt"),
            [](const QString& renamed) {
                // Appending in place keeps the inode but changes the size and time.
                QFile f(renamed);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write(" and more");
            },
            false},
        {"deleted and written anew (the inode may be reused)", QStringLiteral("r.txt"),
            [](const QString& renamed) {
                // Removing and writing anew may reuse the inode, but the content, and with it the
                // size, differs.
                ASSERT_TRUE(QFile::remove(renamed));
                QFile f(renamed);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("theirs");
            },
            false},
    };
    // Each case runs alone and inside a batch, each time in a fresh folder.
    for (const bool batched : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (batched ? ", in a batch" : ", alone"));
            TempDir here;
            here.write(QStringLiteral("r.txt"), "ours!");
            here.write(QStringLiteral("s.txt"), "s");
            std::optional<NarrowFs::Batch> batch;
            if (batched)
                batch.emplace(fs);
            // s.txt is renamed first, so r.txt's rename is not the first in the folder.
            fs.Rename(here(QStringLiteral("s.txt")), here(QStringLiteral("S.TXT")));
            fs.Rename(here(QStringLiteral("r.txt")), here(QStringLiteral("R.TXT")));
            c.meanwhile(here(QStringLiteral("R.TXT")));
            const QByteArray before = ReadAll(here(QStringLiteral("R.TXT")));
            // The asked name is renamed to a third spelling, R.txt, which succeeds only if the
            // stale name is followed.
            const std::optional<int> error = ErrorOf([&] { fs.Rename(here(c.asked), here(QStringLiteral("R.txt"))); });
            if (c.followed) {
                EXPECT_EQ(error, std::nullopt);
                EXPECT_EQ(ReadAll(here(QStringLiteral("R.txt"))), QByteArray("ours!"));
            } else {
                EXPECT_EQ(error, ErrNo::FileNotFound);
                // A refused follow leaves the folder holding exactly the two renamed files, with
                // R.TXT keeping the content the case gave it.
                EXPECT_EQ(QDir(here.path()).entryList(QDir::Files), (QStringList{QStringLiteral("R.TXT"), QStringLiteral("S.TXT")}));
                EXPECT_EQ(ReadAll(here(QStringLiteral("R.TXT"))), before);
            }
            // Clears the kept state, so the next case's renames are recorded afresh.
            fs.ResetForTest();
        }
    }
}

} // namespace

// The host bytes a path names, and what the narrow form makes of it, as every query sees them.
TEST(Path, HostBytesAreTidiedOnceAndTellWhatTheNarrowFormDamages)
{
    // Each case gives a text path, its expected host bytes, whether it may name an entry and
    // whether it is ASCII.
    const struct {
        const char16_t* text;
        const char* host;
        bool mayName;
        bool ascii;
    } cases[] = {
        {u"/tmp/a.txt", "/tmp/a.txt", true, true},
        {u"/tmp//deep///a.txt", "/tmp/deep/a.txt", true, true},
        {u"/tmp/folder/", "/tmp/folder", true, true},
        {u"/", "/", true, true},
        {u"//", "/", true, true},
        {u"bare", "bare", true, true},
        {u"/tmp/\u00e9t\u00e9.txt", "/tmp/\xc3\xa9t\xc3\xa9.txt", true, false},
        {u"/tmp/what?.txt", "/tmp/what?.txt", false, true},
    };
    for (const auto& c : cases) {
        // Repeated separators collapse, a trailing one goes unless the path is the root, '//'
        // becomes '/', and a relative name stays as it is.
        const Path path(QString::fromUtf16(c.text));
        SCOPED_TRACE(path.Text().toStdString());
        // Non-ASCII letters reach the host as multi-byte sequences, so IsAscii is false while
        // MayName stays true; '?' keeps its byte but cannot name an entry.
        EXPECT_EQ(path.Host(), QByteArray(c.host));
        EXPECT_EQ(path.MayName(), c.mayName);
        EXPECT_EQ(path.IsAscii(), c.ascii);
        // The bytes are made once: asking again hands out the same storage.
        EXPECT_EQ(path.Host().constData(), path.Host().constData());
    }
    // An embedded NUL cannot reach the host intact, so a path holding one may name nothing.
    const QString withNul = QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b");
    EXPECT_FALSE(Path(withNul).MayName());
}
