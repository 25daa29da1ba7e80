// The rename run on real mounts of the file systems people carry files on, each as the user
// drives it: the real window, real files, the host's narrow file interface.
#include "core/naming/CaseRules.h"
#include "core/naming/Preview.h"
#include "core/run/RenameRun.h"
#include "ui/ListView.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "core/ErrorTrap.h"
#include "window/MainWindow.h"
#include "window/StartChanging.h"
#include "support/WindowFixture.h"
#include "support/Mounts.h"

#include <QComboBox>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

// Readable failures.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

QString Box(const QString& description)
{
    return ErrorBoxText(description, ErrorLocation::StartChanging, 116);
}

constexpr CaseMode kModes[] = {CaseMode::UpperCase, CaseMode::LowerCase, CaseMode::ProperCase, CaseMode::SentenceCase};

} // namespace

class OnMount : public WindowTest, public ::testing::WithParamInterface<MountKind> {
protected:
    void SetUp() override
    {
        mount = std::make_unique<Mount>(GetParam());
        if (!mount->ok())
            GTEST_SKIP() << MountKindName(GetParam()) << ": " << mount->skipReason().toStdString();
        MakeForm();
    }
    void TearDown() override
    {
        form.reset();
        mount.reset();
    }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        QFile f((*mount)(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(bytes);
        return (*mount)(name);
    }

    void List(const QStringList& paths, CaseMode mode)
    {
        form->CaseOptions().setCurrentIndex(static_cast<int>(mode));
        form->Files().Clear();
        for (const QString& p : paths)
            form->Files().Add(p);
        RefreshPreview(*form);
    }

    void Reselect(CaseMode mode)
    {
        form->CaseOptions().setCurrentIndex(static_cast<int>(mode));
        RefreshPreview(*form);
    }

    QStringList Run()
    {
        doubles.dialogs.Clear();
        // The run's own refusals, as met when a conflict arises after the preview was checked.
        quillfern::StartChanging(form->Context());
        return doubles.dialogs.MessageTexts();
    }

    bool AllowsTwins() const { return !IgnoresCase(GetParam()); }

    std::unique_ptr<Mount> mount;
};

TEST_P(OnMount, EachModeRenamesInPlaceAndAgainOverTheStaleList)
{
    const QByteArray bytes = "holiday bytes";
    const QString listed = Write(QStringLiteral("my HOLIDAY photo.JPG"), bytes);
    List({listed}, CaseMode::UpperCase);
    for (const CaseMode mode : kModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        Reselect(mode);
        const QString expected = ConvertName(QStringLiteral("my HOLIDAY photo.JPG"), mode);
        // Twice: the second run goes over the same stale path to a name that is already right.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(Run(), QStringList{QStringLiteral("Done.")});
            EXPECT_EQ(mount->StoredNames(), QStringList{expected});
            EXPECT_EQ(ReadAll((*mount)(expected)), bytes);
        }
    }
}

TEST_P(OnMount, TwinsKeepTheirBytesAndTheTwinIsReported)
{
    const QString lower = Write(QStringLiteral("a.txt"), "lower");
    if (!AllowsTwins()) {
        // The medium refuses the other spelling as a new file: it names the same file.
        const int fd = ::open(QFile::encodeName((*mount)(QStringLiteral("A.TXT"))).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        EXPECT_EQ(fd, -1) << "a twin was created";
        EXPECT_EQ(error, EEXIST);
        EXPECT_EQ(Listing(mount->path()), QStringList{QStringLiteral("a.txt")});
        EXPECT_EQ(ReadAll((*mount)(QStringLiteral("A.TXT"))), QByteArray("lower"));
        // The one file is renamed under UPPER CASE as any other.
        List({lower}, CaseMode::UpperCase);
        EXPECT_EQ(Run(), QStringList{QStringLiteral("Done.")});
        EXPECT_EQ(mount->StoredNames(), QStringList{QStringLiteral("A.TXT")});
        EXPECT_EQ(ReadAll((*mount)(QStringLiteral("A.TXT"))), QByteArray("lower"));
        return;
    }
    const QString upper = Write(QStringLiteral("A.TXT"), "upper");
    List({lower, upper}, CaseMode::UpperCase);
    EXPECT_EQ(Run(), (QStringList{Box(PlatformError::FromErrno(EEXIST).description()), QStringLiteral("Done.")}));
    EXPECT_EQ(Listing(mount->path()), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("a.txt")}));
    EXPECT_EQ(ReadAll(lower), QByteArray("lower"));
    EXPECT_EQ(ReadAll(upper), QByteArray("upper"));
}

TEST_P(OnMount, VanishedFileIsReportedAndAnUnlistedTwinIsLeftAlone)
{
    const QString listed = Write(QStringLiteral("photo.jpg"), "listed");
    const QString other = Write(QStringLiteral("other.jpg"), "other");
    List({listed, other}, CaseMode::SentenceCase);
    ASSERT_TRUE(QFile::remove(listed));
    if (AllowsTwins())
        Write(QStringLiteral("PHOTO.JPG"), "unlisted");
    EXPECT_EQ(Run(), (QStringList{Box(PlatformError::FromErrno(ENOENT).description()), QStringLiteral("Done.")}));
    QStringList expected{QStringLiteral("Other.jpg")};
    if (AllowsTwins())
        expected.append(QStringLiteral("PHOTO.JPG"));
    EXPECT_EQ(mount->StoredNames(), expected);
    if (AllowsTwins()) {
        EXPECT_EQ(ReadAll((*mount)(QStringLiteral("PHOTO.JPG"))), QByteArray("unlisted"));
    }
}

TEST_P(OnMount, TargetHeldByAnotherFileOrFolderIsNeverReplaced)
{
    NarrowFs& fs = NarrowFs::Host();
    Write(QStringLiteral("x.txt"), "x");
    Write(QStringLiteral("y.txt"), "y");
    ASSERT_TRUE(QDir(mount->path()).mkdir(QStringLiteral("folder")));
    for (const char* target : {"y.txt", "Y.TXT", "folder", "FOLDER"}) {
        try {
            fs.Rename((*mount)(QStringLiteral("x.txt")), (*mount)(QString::fromLatin1(target)));
            ADD_FAILURE() << "renamed onto " << target;
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.number(), ErrNo::FileAlreadyExists) << target;
        }
    }
    if (AllowsTwins()) {
        // The listed spelling held by a folder under UPPER CASE.
        ASSERT_TRUE(QDir(mount->path()).mkdir(QStringLiteral("X.TXT")));
        List({(*mount)(QStringLiteral("x.txt"))}, CaseMode::UpperCase);
        EXPECT_EQ(Run(), (QStringList{Box(PlatformError::FromErrno(EEXIST).description()), QStringLiteral("Done.")}));
        ASSERT_TRUE(QDir(mount->path()).rmdir(QStringLiteral("X.TXT")));
    }
    EXPECT_EQ(Listing(mount->path()), (QStringList{QStringLiteral("folder"), QStringLiteral("x.txt"), QStringLiteral("y.txt")}));
    EXPECT_EQ(ReadAll((*mount)(QStringLiteral("x.txt"))), QByteArray("x"));
    EXPECT_EQ(ReadAll((*mount)(QStringLiteral("y.txt"))), QByteArray("y"));
}

// A second link of the same file under the new spelling: a rename there would change nothing,
// so it must not count as done.
TEST_P(OnMount, AnotherLinkUnderTheNewSpellingIsNoSuccess)
{
    const QString h = Write(QStringLiteral("h.txt"), "linked");
    const int linked = ::link(QFile::encodeName(h).constData(), QFile::encodeName((*mount)(QStringLiteral("H.TXT"))).constData());
    const int error = errno;
    if (!AllowsTwins()) {
        // The other spelling is the file itself, so the medium refuses it as a second name,
        // and the run renames the one file, although the refused link has just made the kernel
        // look the new spelling up (a FUSE mount keeps that answer for a moment).
        EXPECT_EQ(linked, -1) << "a second link under the other spelling was made";
        EXPECT_EQ(error, EEXIST);
        EXPECT_EQ(Listing(mount->path()), QStringList{QStringLiteral("h.txt")});
        List({h}, CaseMode::UpperCase);
        EXPECT_EQ(Run(), QStringList{QStringLiteral("Done.")});
        EXPECT_EQ(mount->StoredNames(), QStringList{QStringLiteral("H.TXT")});
        EXPECT_EQ(ReadAll((*mount)(QStringLiteral("H.TXT"))), QByteArray("linked"));
        return;
    }
    ASSERT_EQ(linked, 0) << MountKindName(GetParam()) << " makes no hard links: " << std::strerror(error);
    List({h}, CaseMode::UpperCase);
    EXPECT_EQ(Run(), (QStringList{Box(QStringLiteral("File exists (the new name is another link to the same file)")), QStringLiteral("Done.")}));
    EXPECT_EQ(Listing(mount->path()), (QStringList{QStringLiteral("H.TXT"), QStringLiteral("h.txt")}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OnMount,
    ::testing::Values(MountKind::Ext4, MountKind::ExFat, MountKind::Fat32, MountKind::NtfsIgnoreCase, MountKind::Bindfs),
    [](const auto& row) { return std::string(MountKindName(row.param)); });

// Whether a folder still lists a file under the spelling a change gave it: exact where the
// listing shows case; where it shows every name in lower case, that form is all it can show.
class ListsNameOn : public ::testing::TestWithParam<MountKind> {};

TEST_P(ListsNameOn, TheSpellingStoredAndNoOtherWhereTheListingShowsCase)
{
    Mount mount(GetParam());
    if (!mount.ok())
        GTEST_SKIP() << MountKindName(GetParam()) << ": " << mount.skipReason().toStdString();
    NarrowFs& fs = NarrowFs::Host();
    fs.ResetForTest();
    QFile file(mount(QStringLiteral("Holiday Plans.TXT")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray folder = QFile::encodeName(mount.path());
    const bool showsCase = GetParam() != MountKind::NtfsIgnoreCase;

    std::optional<NarrowFs::FreshListings> round(std::in_place, fs);
    EXPECT_TRUE(fs.ListsName(folder, "Holiday Plans.TXT"));
    EXPECT_EQ(fs.ListsName(folder, "HOLIDAY PLANS.TXT"), !showsCase);
    EXPECT_EQ(fs.ListsName(folder, "holiday plans.txt"), !showsCase);
    EXPECT_FALSE(fs.ListsName(folder, "Holiday Plans.txt.bak"));
    EXPECT_FALSE(fs.ListsName(folder + "/Gone", "Holiday Plans.TXT"));

    // The next round sees an outside rename to another spelling at once, however soon it comes
    // and whatever the folder's times say.
    ASSERT_EQ(::rename(QFile::encodeName(mount(QStringLiteral("Holiday Plans.TXT"))).constData(),
                  QFile::encodeName(mount(QStringLiteral("Holiday PLANS.txt"))).constData()),
        0);
    round.emplace(fs);
    EXPECT_EQ(fs.ListsName(folder, "Holiday Plans.TXT"), !showsCase);
    EXPECT_TRUE(fs.ListsName(folder, "Holiday PLANS.txt"));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ListsNameOn,
    ::testing::Values(MountKind::Ext4, MountKind::ExFat, MountKind::Fat32, MountKind::NtfsIgnoreCase, MountKind::Bindfs),
    [](const auto& row) { return std::string(MountKindName(row.param)); });
