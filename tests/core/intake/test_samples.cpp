#include "support/WindowFixture.h"

#include "core/run/RenameRun.h"
#include "core/intake/SampleList.h"
#include "window/Samples.h"
#include "core/fs/CodePage.h"
#include "core/EventLoop.h"
#include "ui/ListView.h"
#include "core/ErrorTrap.h"
#include "core/Settings.h"
#include "window/MainWindow.h"
#include "core/fs/NarrowFs.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QSettings>
#include <QUrl>

#include <unistd.h>

namespace {

const CodePage& Cp()
{
    return CodePage::Host();
}

// A text made of single-byte codes.
QString FromCodes(std::initializer_list<int> codes)
{
    QString text;
    for (int c : codes)
        text.append(Cp().CharFromCode(c));
    return text;
}

QString AllCodes()
{
    QString text;
    for (int c = 1; c <= 255; ++c)
        text.append(Cp().CharFromCode(c));
    return text;
}

const QString Key = QStringLiteral("tarnwick");

} // namespace

// ---------------------------------------------------------------------------------------------
// The keyed scramble.

TEST(SampleScramble, EveryCodeRoundTripsAndStaysInRange)
{
    const QString plain = AllCodes();
    for (const QString& key : {Key, QStringLiteral("a"), QStringLiteral("~~~"), QStringLiteral("Zq")}) {
        SCOPED_TRACE(key.toStdString());
        const QString scrambled = ScrambleText(plain, key);
        ASSERT_EQ(scrambled.size(), plain.size());
        for (const QChar ch : scrambled) {
            const int code = Cp().CodeFromChar(ch);
            EXPECT_GE(code, 1);
            EXPECT_LE(code, 255);
        }
        EXPECT_EQ(UnscrambleText(scrambled, key), plain);
    }
    EXPECT_EQ(ScrambleText(QString(), Key), QString());
    EXPECT_EQ(UnscrambleText(QString(), Key), QString());
}

TEST(SampleScramble, VectorsWorkedOutByHand)
{
    // Key codes: t 116, a 97, r 114, n 110, w 119, i 105, c 99, k 107.
    struct Case {
        const char* name;
        QString plain;
        QString key;
        QString scrambled;
    };
    const Case cases[] = {
        {"code 255 gives its key letter", FromCodes({255, 255, 255, 255, 255, 255, 255, 255}), Key, Key},
        {"the key is used cyclically", FromCodes({255, 255, 255, 255, 255, 255, 255, 255, 255, 255}), Key,
            QStringLiteral("tarnwickta")},
        {"255 itself is kept (no wrap)", FromCodes({139}), Key, FromCodes({255})},
        {"256 wraps to 1, not 0", FromCodes({140}), Key, FromCodes({1})},
        {"plain letters", QStringLiteral("AB"), QStringLiteral("ab"), FromCodes({65 + 97, 66 + 98})},
        {"a path", QStringLiteral("/x|y"), Key, FromCodes({47 + 116, 120 + 97, 124 + 114, 121 + 110})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScrambleText(c.plain, c.key), c.scrambled);
        EXPECT_EQ(UnscrambleText(c.scrambled, c.key), c.plain);
    }
    // Below 1 wraps by 255: code 116 under 't' is 0, read as 255.
    EXPECT_EQ(UnscrambleText(QStringLiteral("t"), Key), FromCodes({255}));
    EXPECT_EQ(UnscrambleText(FromCodes({1}), Key), FromCodes({140}));
}

TEST(SampleScramble, CharacterWithoutSingleByteCodeCountsAsQuestionMark)
{
    ASSERT_EQ(Cp().CodeFromChar(QChar(u'漢')), -1) << "needs a single-byte host code page";
    EXPECT_EQ(ScrambleText(QStringLiteral("a漢b"), Key), ScrambleText(QStringLiteral("a?b"), Key));
}

TEST(SampleScramble, YieldsOncePerCharacter)
{
    const QString text = QStringLiteral("twelve chars");
    std::uint64_t before = YieldCount();
    const QString scrambled = ScrambleText(text, Key);
    EXPECT_EQ(YieldCount() - before, std::uint64_t(text.size()));
    before = YieldCount();
    UnscrambleText(scrambled, Key);
    EXPECT_EQ(YieldCount() - before, std::uint64_t(text.size()));
}

TEST(SampleScramble, TheProgramKeyIsTheBuildKey)
{
    EXPECT_EQ(SampleListKey(), Key);
}

TEST(SampleScramble, ScrambledTextSurvivesTheSettingsFile)
{
    TempSettings settings;
    // Every code the scramble can produce: control characters, '=', ';', '"', '#', '\\', '|'...
    const QString stored = AllCodes() + QStringLiteral("\r\n=;\"#\\[]%,");
    UserSettings().Save(SettingsKey::Snapshot, stored);
    ASSERT_TRUE(QFile::exists(settings.iniPath()));
    EXPECT_EQ(UserSettings().Get(SettingsKey::Snapshot, {}), stored);

    // Also as the sample list itself travels: scrambled, stored, read back, unscrambled.
    const QString plain = QStringLiteral("/opt/q/Samples/a=b;c\"d#e\\f.txt|/opt/q/Samples/x\ty");
    UserSettings().Save(SettingsKey::Snapshot, ScrambleText(plain, SampleListKey()));
    EXPECT_EQ(UnscrambleText(UserSettings().Get(SettingsKey::Snapshot, {}), SampleListKey()), plain);
}

// ---------------------------------------------------------------------------------------------
// Storing the sample list and the "Load Sample/Example Files" button.

class SampleFiles : public WindowTest {
protected:
    // The shipped samples, made before the window loads, so start-up may copy them and store the
    // list as it would on a first run.
    void MakeSamples(const QStringList& names)
    {
        QDir().mkpath(ShippedFolder());
        for (const QString& n : names) {
            QFile f(ShippedFolder() + u'/' + n);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("sample");
        }
    }
    QString ShippedFolder() const { return install(QStringLiteral("Samples")); }
    // The user's copy, which the program lists, opens and renames.
    QString SamplesFolder() const { return UserSamples(); }
    QString SamplePath(const QString& name) const { return SamplesFolder() + u'/' + name; }

    void Load()
    {
        MakeForm();
        SaveSampleList(quillfern::SamplesFolder(form->InstallFolder()), form->Settings());
        doubles.dialogs.Clear();
    }
    QString StoredPlainList() const
    {
        return UnscrambleText(UserSettings().Get(SettingsKey::Snapshot, QStringLiteral("absent")), SampleListKey());
    }
    void Press(Answer answer = Answer::No)
    {
        doubles.dialogs.msgBoxAnswers.push_back(answer);
        form->LoadSamples();
    }
    QStringList Entries() const { return form->Files().Texts(); }
    int Questions() const
    {
        int n = 0;
        for (const DialogRecord& r : doubles.dialogs.MessageBoxes()) {
            EXPECT_EQ(r.text,
                QStringLiteral("Would you like this software to open the folder where these sample files are stored "
                               "(so that you can view them before working with them)?"));
            EXPECT_EQ(r.style, BoxStyle{BoxButtons::YesNo}) << "Yes and No, no icon";
            EXPECT_EQ(r.title, ApplicationTitle());
            ++n;
        }
        return n;
    }
};

TEST_F(SampleFiles, StoredListNamesEveryFileOfTheFolder)
{
    MakeSamples({QStringLiteral("b sample.txt"), QStringLiteral("A Sample.txt"), QStringLiteral(".dot first")});
    QDir().mkpath(ShippedFolder() + QStringLiteral("/not a file"));
    Load();

    QStringList stored = StoredPlainList().split(u'|');
    stored.sort();
    EXPECT_EQ(stored,
        QStringList({SamplePath(QStringLiteral(".dot first")), SamplePath(QStringLiteral("A Sample.txt")),
            SamplePath(QStringLiteral("b sample.txt"))}));
}

TEST_F(SampleFiles, EmptyOrMissingFolderStoresTheEmptyTextAndStillAsks)
{
    for (bool folderExists : {true, false}) {
        SCOPED_TRACE(folderExists ? "empty folder" : "no folder");
        QDir(SamplesFolder()).removeRecursively();
        if (folderExists)
            QDir().mkpath(ShippedFolder());
        else
            QDir(ShippedFolder()).removeRecursively();
        Load();
        EXPECT_EQ(UserSettings().Get(SettingsKey::Snapshot, QStringLiteral("absent")), QString());
        Press();
        EXPECT_TRUE(Entries().isEmpty());
        EXPECT_EQ(Questions(), 1);
    }
}

TEST_F(SampleFiles, TwoPressesAddTheFilesOnceAndAskTwice)
{
    MakeSamples({QStringLiteral("one.txt"), QStringLiteral("Two Words.txt"), QStringLiteral("three")});
    Load();

    Press();
    Press();

    QStringList entries = Entries();
    entries.sort();
    EXPECT_EQ(entries,
        QStringList({SamplePath(QStringLiteral("Two Words.txt")), SamplePath(QStringLiteral("one.txt")),
            SamplePath(QStringLiteral("three"))}));
    EXPECT_EQ(form->Preview().Texts().size(), 3) << "the preview follows";
    EXPECT_EQ(Questions(), 2);
    EXPECT_TRUE(doubles.opener.opened.isEmpty()) << "No opens nothing";
}

// After a run the list still names the samples by their stored paths while the files on disk
// have new names: a second press adds nothing.
TEST_F(SampleFiles, ASecondPressAfterARunAddsNothing)
{
    MakeSamples({QStringLiteral("one.txt"), QStringLiteral("Two Words.txt"), QStringLiteral("three")});
    Load();
    Press();
    const QStringList first = Entries();
    ASSERT_EQ(first.size(), 3);
    form->CaseOptions().setCurrentIndex(0);
    doubles.dialogs.Clear();
    form->StartChanging();
    ASSERT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("Done.")});
    ASSERT_TRUE(QFileInfo::exists(SamplePath(QStringLiteral("ONE.TXT"))));
    doubles.dialogs.Clear();

    Press();

    EXPECT_EQ(Entries(), first);
    EXPECT_EQ(form->Preview().Texts().size(), 3);
    EXPECT_EQ(Questions(), 1);
}

TEST_F(SampleFiles, DeletedSampleIsSkippedAndOnlyExactPathsCountAsListed)
{
    MakeSamples({QStringLiteral("Gone.txt"), QStringLiteral("Listed.txt"), QStringLiteral("Other Case.txt"),
        QStringLiteral("Renamed.txt"), QStringLiteral("Twin.txt")});
    Load();
    ASSERT_TRUE(QFile::remove(SamplePath(QStringLiteral("Gone.txt"))));
    // A rename run of an earlier session changed the case on disk; after a restart the stored
    // path still finds the file through the journal, and it is listed under its name on disk so
    // that a later run can rename it again.
    form->Files().Add(SamplePath(QStringLiteral("Renamed.txt")));
    form->RefreshPreview();
    form->StartChanging();
    ASSERT_TRUE(QFileInfo::exists(SamplePath(QStringLiteral("RENAMED.TXT"))));
    NarrowFs::Host().ResetForTest();
    MakeForm();
    doubles.dialogs.Clear();
    // A sample deleted outside the program, with an unrelated file of its name in another case:
    // that file was never the sample.
    ASSERT_TRUE(QFile::remove(SamplePath(QStringLiteral("Twin.txt"))));
    {
        QFile twin(SamplePath(QStringLiteral("TWIN.TXT")));
        ASSERT_TRUE(twin.open(QIODevice::WriteOnly));
    }
    const QString listed = SamplePath(QStringLiteral("Listed.txt"));
    const QString otherCase = SamplePath(QStringLiteral("other case.txt"));
    form->Files().Add(listed);
    form->Files().Add(otherCase);

    Press();

    QStringList added = Entries().mid(2);
    added.sort();
    EXPECT_EQ(added, QStringList({SamplePath(QStringLiteral("Other Case.txt")), SamplePath(QStringLiteral("RENAMED.TXT"))}));
    EXPECT_EQ(Entries().mid(0, 2), QStringList({listed, otherCase}));
    EXPECT_EQ(Questions(), 1);
    EXPECT_EQ(doubles.dialogs.MessageBoxes().size(), 1u) << "no error box for the missing file";
}

TEST_F(SampleFiles, YesOpensTheSamplesFolderEvenWhenNothingWasAdded)
{
    MakeSamples({QStringLiteral("a.txt")});
    Load();
    Press(Answer::Yes); // adds a.txt
    Press(Answer::Yes); // adds nothing
    Press(Answer::No);

    const QUrl folder = QUrl::fromLocalFile(SamplesFolder());
    EXPECT_EQ(doubles.opener.opened, QList<QUrl>({folder, folder}));
    EXPECT_EQ(Entries(), QStringList{SamplePath(QStringLiteral("a.txt"))});
}

TEST_F(SampleFiles, DamagedStoredValuesAddNothingAndRaiseNothing)
{
    MakeSamples({QStringLiteral("real.txt")});
    Load();
    // A relative piece must never be looked up in the working folder.
    TempDir cwd;
    cwd.write(QStringLiteral("y.txt"));
    cwd.write(QStringLiteral("False"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));

    struct Case {
        const char* name;
        std::optional<QString> stored; // nullopt: the key is absent (read as "False")
    };
    const Case cases[] = {
        {"absent", std::nullopt},
        {"the text False", QStringLiteral("False")},
        {"garbage", QStringLiteral("\x01\x7f garbage ===")},
        {"a relative name", ScrambleText(QStringLiteral("y.txt"), SampleListKey())},
        {"a path with | inside", ScrambleText(SamplesFolder() + QStringLiteral("/x|y.txt"), SampleListKey())},
        {"missing paths", ScrambleText(SamplePath(QStringLiteral("no.txt")) + u'|' + SamplePath(QStringLiteral("nor.txt")),
                               SampleListKey())},
        {"empty pieces", ScrambleText(QStringLiteral("||"), SampleListKey())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings store(QSettings::IniFormat, QSettings::UserScope, SettingsAppName);
        store.remove(SettingsSection + u'/' + SettingsKey::Snapshot);
        store.sync();
        if (c.stored)
            UserSettings().Save(SettingsKey::Snapshot, *c.stored);
        doubles.dialogs.Clear();
        form->Files().Clear();

        Press();

        EXPECT_TRUE(Entries().isEmpty());
        EXPECT_EQ(Questions(), 1);
        EXPECT_EQ(doubles.dialogs.transcript.size(), 1u);
    }
    QDir::setCurrent(previous);
}

TEST_F(SampleFiles, FailureWhileLoadingIsReportedAndThePreviewStillRefreshes)
{
    MakeSamples({QStringLiteral("a.txt")});
    Load();
    form->Files().Add(QStringLiteral("/earlier/entry.txt"));
    // A folder where the store's file should be: the stored list cannot be read.
    QFile::remove(settings.iniPath());
    ASSERT_TRUE(QDir().mkpath(settings.iniPath()));

    Press(Answer::Yes);

    const auto boxes = doubles.dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << "the loading is abandoned before the question";
    EXPECT_EQ(boxes[0].title, ErrorBoxTitle);
    EXPECT_TRUE(boxes[0].text.contains(ErrorLocation::LoadSamples + QStringLiteral("at line 100\r")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("/earlier/entry.txt")});
    EXPECT_EQ(form->Preview().Texts().size(), 1) << "the refresh still runs";
    EXPECT_TRUE(doubles.opener.opened.isEmpty());
}

TEST_F(SampleFiles, SampleNameWithTheListSeparatorIsLeftOutOfTheStoredList)
{
    MakeSamples({QStringLiteral("x|y.txt"), QStringLiteral("x"), QStringLiteral("fine.txt")});
    Load();
    QStringList stored = StoredPlainList().split(u'|');
    stored.sort();
    EXPECT_EQ(stored, QStringList({SamplePath(QStringLiteral("fine.txt")), SamplePath(QStringLiteral("x"))}));
}

TEST_F(SampleFiles, ShippedSamplesAreSmallTextFilesThatNeverClashInCase)
{
    const QString shipped = BuiltProgramFolder() + QStringLiteral("/Samples");
    if (!QDir(shipped).exists())
        GTEST_SKIP() << "the built program's Samples folder is not in place";
    const QStringList names = QDir(shipped).entryList(QDir::Files | QDir::Hidden);
    EXPECT_GE(names.size(), 8);
    EXPECT_LE(names.size(), 12);
    QStringList folded;
    for (const QString& n : names) {
        QFile f(shipped + u'/' + n);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray contents = f.readAll();
        EXPECT_LT(contents.size(), 1024) << n.toStdString();
        EXPECT_FALSE(contents.contains('\0')) << n.toStdString();
        EXPECT_FALSE(n.contains(u'|'));
        folded << n.toLower();
    }
    folded.removeDuplicates();
    EXPECT_EQ(folded.size(), names.size()) << "two samples differ only in letter case";

    QDir().mkpath(ShippedFolder());
    for (const QString& n : names)
        ASSERT_TRUE(QFile::copy(shipped + u'/' + n, ShippedFolder() + u'/' + n));
    Load();
    Press();
    EXPECT_EQ(Entries().size(), names.size());
}

// The installed samples are read-only to a normal user: the program works on a copy in the
// user's data folder, made on first use and made again only when it has gone.
TEST_F(SampleFiles, TheUserWorksOnACopyInTheDataFolderMadeOnceAndRemadeWhenMissing)
{
    MakeSamples({QStringLiteral("one.txt"), QStringLiteral("Two Words.txt")});
    for (const QString& n : QDir(ShippedFolder()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::setPermissions(ShippedFolder() + u'/' + n, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(ShippedFolder(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QByteArray shippedDigest = ContentDigest(ShippedFolder());
    Load();

    ASSERT_NE(SamplesFolder(), ShippedFolder());
    EXPECT_EQ(FileNamesBelow(SamplesFolder()), (QStringList{QStringLiteral("Two Words.txt"), QStringLiteral("one.txt")}));
    EXPECT_EQ(ContentDigest(SamplesFolder()), shippedDigest);
    QStringList stored = StoredPlainList().split(u'|');
    stored.sort();
    EXPECT_EQ(stored, QStringList({SamplePath(QStringLiteral("Two Words.txt")), SamplePath(QStringLiteral("one.txt"))}));

    Press(Answer::Yes);
    QStringList entries = Entries();
    entries.sort();
    EXPECT_EQ(entries, stored);
    EXPECT_EQ(doubles.opener.opened, QList<QUrl>{QUrl::fromLocalFile(SamplesFolder())});

    // A run renames the copy; the installed files stay as they were.
    form->CaseOptions().setCurrentIndex(0);
    doubles.dialogs.Clear();
    form->StartChanging();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("Done.")});
    EXPECT_EQ(FileNamesBelow(SamplesFolder()), (QStringList{QStringLiteral("ONE.TXT"), QStringLiteral("TWO WORDS.TXT")}));
    EXPECT_EQ(FileNamesBelow(ShippedFolder()), (QStringList{QStringLiteral("Two Words.txt"), QStringLiteral("one.txt")}));
    EXPECT_EQ(ContentDigest(ShippedFolder()), shippedDigest);

    // A file gone from the copy is not brought back while the copy exists...
    ASSERT_TRUE(QFile::remove(SamplePath(QStringLiteral("ONE.TXT"))));
    form->Files().Clear();
    Press();
    EXPECT_EQ(Entries(), QStringList{SamplePath(QStringLiteral("TWO WORDS.TXT"))}) << "listed under its name on disk";
    EXPECT_FALSE(QFile::exists(SamplePath(QStringLiteral("one.txt"))));

    // ...but a copy that has gone is made again, and the stored first names find its files.
    ASSERT_TRUE(QDir(SamplesFolder()).removeRecursively());
    form->Files().Clear();
    Press();
    entries = Entries();
    entries.sort();
    EXPECT_EQ(entries, stored);
    EXPECT_EQ(FileNamesBelow(SamplesFolder()), (QStringList{QStringLiteral("Two Words.txt"), QStringLiteral("one.txt")}));
    EXPECT_TRUE(QDir(UserSamples() + QStringLiteral("/..")).entryList({QStringLiteral("Samples.partial-*")}, QDir::AllEntries).isEmpty())
        << "no half-made copy is left behind";
    ASSERT_TRUE(QFile::setPermissions(ShippedFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The copy writes every file, then syncs each; every file of a large set comes through whole,
// an empty one and one longer than a read buffer among them.
TEST_F(SampleFiles, TheCopyHoldsEveryShippedFileByteForByte)
{
    QDir().mkpath(ShippedFolder());
    QMap<QString, QByteArray> shipped;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("sample %1.txt").arg(i);
        const QByteArray bytes = i == 7 ? QByteArray(200000, 'q') + "end" : QByteArray(i, char('a' + i % 26));
        QFile f(ShippedFolder() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        shipped.insert(name, bytes);
    }
    Load();

    ASSERT_NE(SamplesFolder(), ShippedFolder());
    EXPECT_EQ(QDir(SamplesFolder()).entryList(QDir::Files).size(), shipped.size());
    for (auto it = shipped.cbegin(); it != shipped.cend(); ++it) {
        QFile copy(SamplePath(it.key()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << qPrintable(it.key());
        EXPECT_EQ(copy.readAll(), it.value()) << qPrintable(it.key());
        EXPECT_TRUE(copy.permissions() & QFile::WriteOwner) << "the copy is the user's own";
    }
    EXPECT_TRUE(QDir(UserSamples() + QStringLiteral("/..")).entryList({QStringLiteral("Samples.partial-*")}, QDir::AllEntries).isEmpty());
}

// At a real start the copy is begun in a worker before the window is made. Start-up stores the
// list without waiting for the copy's syncs, naming the files under the copy's folder; Load
// Sample/Example Files, pressed at once, finds every file there whole. A big file keeps the
// copy busy while start-up and the press run.
TEST_F(SampleFiles, ACopyBegunAheadIsListedAtStartUpAndWholeWhenLoaded)
{
    MakeSamples({QStringLiteral("one.txt"), QStringLiteral("Two Words.txt"), QStringLiteral(".dot first")});
    const QByteArray big = QByteArray(24 * 1024 * 1024, 'b') + "end";
    {
        QFile f(ShippedFolder() + QStringLiteral("/big sample.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(big), big.size());
    }
    const QStringList names = QDir(ShippedFolder()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(names.size(), 4);

    PrepareSamplesCopy(install.path());
    MakeForm();
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    QStringList expected;
    for (const QString& n : names)
        expected << SamplePath(n);
    expected.sort();
    QStringList stored = StoredPlainList().split(u'|');
    stored.sort();
    EXPECT_EQ(stored.join(u'\n').toStdString(), expected.join(u'\n').toStdString()) << "the copy's paths, not the installation's";

    Press();
    QStringList entries = Entries();
    entries.sort();
    EXPECT_EQ(entries, expected);
    for (const QString& n : names) {
        QFile copy(SamplePath(n));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << qPrintable(n);
        EXPECT_EQ(copy.readAll(), n == QStringLiteral("big sample.txt") ? big : QByteArray("sample")) << qPrintable(n);
    }
    EXPECT_TRUE(QDir(UserSamples() + QStringLiteral("/..")).entryList({QStringLiteral("Samples.partial-*")}, QDir::AllEntries).isEmpty());
    WaitForSamplesCopy(); // nothing left to wait for
}

// A copy begun ahead that cannot be made (a file stands where the data folder belongs) leaves
// start-up where a copy made on the spot leaves it: the installation's files are listed, no box.
TEST_F(SampleFiles, ACopyBegunAheadThatFailsLeavesTheInstalledFilesListed)
{
    MakeSamples({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    const QString appData = QFileInfo(UserSamples()).absolutePath();
    QDir().mkpath(QFileInfo(appData).absolutePath());
    {
        QFile blocker(appData);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    PrepareSamplesCopy(install.path());
    MakeForm();
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    QStringList stored = StoredPlainList().split(u'|');
    stored.sort();
    EXPECT_EQ(stored, QStringList({ShippedFolder() + QStringLiteral("/one.txt"), ShippedFolder() + QStringLiteral("/two.txt")}));
    Press();
    EXPECT_EQ(Entries().size(), 2);
}

// A second start with the copy gone (the list is stored): start-up keeps the stored list, and
// the copy begun ahead is what Load Sample/Example Files finds.
TEST_F(SampleFiles, ACopyBegunAheadAtALaterStartServesTheStoredList)
{
    MakeSamples({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    Load();
    const QString stored = UserSettings().Get(SettingsKey::Snapshot, QString());
    ASSERT_TRUE(QDir(SamplesFolder()).removeRecursively());

    PrepareSamplesCopy(install.path());
    MakeForm();
    EXPECT_EQ(UserSettings().Get(SettingsKey::Snapshot, QString()), stored);
    Press();
    QStringList entries = Entries();
    entries.sort();
    EXPECT_EQ(entries, QStringList({SamplePath(QStringLiteral("one.txt")), SamplePath(QStringLiteral("two.txt"))}));
}

// As a normal user (root's privileges dropped in a child) with samples installed by root:
// loading them and renaming them gives no error box.
TEST_F(SampleFiles, ANormalUserLoadsAndRenamesTheSamplesWithoutAnError)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to install the samples as another user; the copy itself is tested above";
    MakeSamples({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    for (const QString& n : QDir(ShippedFolder()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::setPermissions(ShippedFolder() + u'/' + n, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    for (const QString& folder : {install.path(), ShippedFolder()})
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // The user's own folders: the settings store and the data folder.
    for (const QString& folder : {settings.folder(), dataHome.path()})
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    for (const QString& f : QDir(settings.folder()).entryList(QDir::Files | QDir::Hidden))
        QFile::setPermissions(settings.folder() + u'/' + f, QFileDevice::Permissions(0x6666));

    constexpr int CannotReachTree = 100;
    const int code = RunUnprivileged([&] {
        if (::access(QFile::encodeName(ShippedFolder()).constData(), R_OK | X_OK) != 0)
            return CannotReachTree;
        int result = 0;
        MakeForm();
        doubles.dialogs.Clear();
        doubles.dialogs.msgBoxAnswers.push_back(Answer::No);
        form->LoadSamples();
        if (form->Files().Count() != 2)
            result |= 1;
        form->StartChanging();
        if (doubles.dialogs.MessageTexts() != QStringList({SamplesQuestion, QStringLiteral("Done.")}))
            result |= 2;
        if (FileNamesBelow(UserSamples()) != QStringList({QStringLiteral("ONE.TXT"), QStringLiteral("TWO.TXT")}))
            result |= 4;
        return result;
    });
    if (code < 0)
        GTEST_SKIP() << "privileges could not be dropped";
    if (code == CannotReachTree)
        GTEST_SKIP() << "the temporary folder lies where an unprivileged user cannot reach it";
    EXPECT_EQ(code & 1, 0) << "both samples are listed";
    EXPECT_EQ(code & 2, 0) << "no box but the question and Done.";
    EXPECT_EQ(code & 4, 0) << "the user's copy is renamed";
    EXPECT_EQ(FileNamesBelow(ShippedFolder()), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
}

// Without a program to show folders the user is told so, in a box, instead of nothing happening.
TEST_F(SampleFiles, AFolderThatCannotBeOpenedIsReportedInABox)
{
    MakeSamples({QStringLiteral("a.txt")});
    Load();
    doubles.opener.result = false;
    Press(Answer::Yes);
    const auto boxes = doubles.dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text,
        SamplesFolder() + QStringLiteral("\r\rcould not be opened: no program to show folders was found."));
    EXPECT_EQ(boxes[1].title, ApplicationTitle());
    EXPECT_EQ(boxes[1].style, (BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}));

    doubles.opener.result = true;
    doubles.dialogs.Clear();
    Press(Answer::Yes);
    EXPECT_EQ(doubles.dialogs.MessageBoxes().size(), 1u) << "an opened folder needs no word";
}
