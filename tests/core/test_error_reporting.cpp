/*
 * Tests how failures are reported: ErrorBoxText builds a message from a description, a location
 * line and a step number, and ErrorBox shows it through a ScriptedDialogs recorder whose
 * transcript the tests read back. Trap runs each statement under a step number, catches whatever
 * it throws, shows one box naming its own location and that step, and lets the next statement run.
 * The last tests check PathExists against real files in a TempDir, including a name the host code
 * page cannot encode.
 */
#include "BuildConfig.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/CodePage.h"
#include "core/fs/PlatformError.h"
#include "core/ErrorTrap.h"
#include "core/intake/PathChecks.h"
#include "support/Fixtures.h"

#include <QFileInfo>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

// The closing line every box ends with; expected texts append it rather than spell it out, so they
// follow whatever BuildConfig supplies.
const QString Request = QStringLiteral("Please email screenshot of this message to ") + QString::fromUtf8(BuildConfig::SupportEmail);

// Location lines as a caller hands them in (the window's table of them is checked with the window).
namespace Location {
const QString StartUp = QStringLiteral("in Brackwen2021/08/31.Form1.Form_Load ");
const QString LoadSamples = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton1_Click ");
const QString ClearList = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton2_Click ");
const QString AddFolder = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton5_Click ");
const QString AddFiles = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton6_Click ");
const QString StartChanging = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton8_Click ");
const QString FolderScan = QStringLiteral("in CorvanyTitle2021/08/31.AddFolder.GetSubDirectories2016 ");
} // namespace Location

// Being [[noreturn]] lets a lambda declared to return bool call it with no return statement, as
// the If tests do.
[[noreturn]] void Fail(const char* description)
{
    throw PlatformError(ErrNo::PathFileAccess, QString::fromUtf8(description));
}

} // namespace

TEST(ErrorBox, ShowsTheFixedTextTitleAndStyle)
{
    ScriptedDialogs dialogs;
    ErrorBox(dialogs, QStringLiteral("Disk full"), Location::ClearList, 100);

    ASSERT_EQ(dialogs.transcript.size(), 1u);
    const DialogRecord& box = dialogs.transcript.front();
    EXPECT_EQ(box.kind, DialogRecord::Kind::MsgBox);
    EXPECT_EQ(box.text,
        QStringLiteral("Disk full\r\nin Brackwen2021/08/31.Form1.PushButton2_Click at line 100\r\r") + Request);
    EXPECT_EQ(box.title, QStringLiteral("Application Error"));
    // Every error box uses one OK button and the exclamation icon, whatever the text.
    EXPECT_EQ(box.style, (BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}));
}

// An empty description still yields the leading "\r\n", a description's own line breaks are kept,
// and non-ASCII text and five-digit steps pass unchanged.
TEST(ErrorBox, TextIsAssembledPieceByPiece)
{
    const struct {
        QString description;
        QString location;
        int step;
        QString expected;
    } cases[] = {
        {QString(), Location::StartUp, 100,
            QStringLiteral("\r\nin Brackwen2021/08/31.Form1.Form_Load at line 100\r\r") + Request},
        {QStringLiteral("File exists"), Location::FolderScan, 7,
            QStringLiteral("File exists\r\nin CorvanyTitle2021/08/31.AddFolder.GetSubDirectories2016 at line 7\r\r") + Request},
        {QStringLiteral("line one\r\nline two"), Location::StartChanging, 116,
            QStringLiteral("line one\r\nline two\r\nin Brackwen2021/08/31.Form1.PushButton8_Click at line 116\r\r") + Request},
        {QStringLiteral("Überlauf"), Location::AddFiles, 12345,
            QStringLiteral("Überlauf\r\nin Brackwen2021/08/31.Form1.PushButton6_Click at line 12345\r\r") + Request},
        {QStringLiteral("x"), Location::LoadSamples, 110,
            QStringLiteral("x\r\nin Brackwen2021/08/31.Form1.PushButton1_Click at line 110\r\r") + Request},
        {QStringLiteral("x"), Location::AddFolder, 334,
            QStringLiteral("x\r\nin Brackwen2021/08/31.Form1.PushButton5_Click at line 334\r\r") + Request},
    };
    for (const auto& c : cases) {
        // The expected text labels any failing case, since the cases have no names.
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(ErrorBoxText(c.description, c.location, c.step), c.expected);
    }
}

// The box's description is taken from what was thrown: a PlatformError's text, "Out of memory" for
// bad_alloc, what() for a standard exception, and nothing for anything else.
TEST(ErrorBox, DescriptionComesFromTheFailureInFlight)
{
    const struct {
        const char* what;
        std::function<void()> fail;
        QString expected;
    } cases[] = {
        {"platform error", [] { throw PlatformError(ErrNo::FileNotFound, QStringLiteral("No such file")); },
            QStringLiteral("No such file")},
        {"platform error without text", [] { throw PlatformError(ErrNo::FileNotFound, QString()); }, QString()},
        {"out of memory", [] { throw std::bad_alloc(); }, QStringLiteral("Out of memory")},
        {"standard exception", [] { throw std::runtime_error("broken pipe"); }, QStringLiteral("broken pipe")},
        {"anything else", [] { throw 42; }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh recorder and Trap per case, so the transcript holds exactly this case's one box.
        ScriptedDialogs dialogs;
        Trap trap(dialogs, Location::LoadSamples);
        trap.Do(100, c.fail);
        ASSERT_EQ(dialogs.transcript.size(), 1u);
        EXPECT_EQ(dialogs.transcript.front().text, ErrorBoxText(c.expected, Location::LoadSamples, 100));
    }
}

// After a failure the Trap shows one box and carries on; StepNumber then reports the last step
// begun, 104.
TEST(Trap, FailingStatementShowsOneBoxAndTheProcedureGoesOn)
{
    ScriptedDialogs dialogs;
    Trap trap(dialogs, Location::AddFolder);
    QStringList ran;

    trap.Do(100, [&] { ran << "100"; });
    trap.Do(102, [&] {
        ran << "102";
        Fail("first");
    });
    trap.Do(104, [&] { ran << "104"; });

    EXPECT_EQ(ran, (QStringList{"100", "102", "104"}));
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{ErrorBoxText("first", Location::AddFolder, 102)});
    EXPECT_EQ(trap.StepNumber(), 104);
}

// A test that throws counts as true, so its guarded statement runs; tests that return normally are
// obeyed.
TEST(Trap, FailingTestCountsAsPassed)
{
    ScriptedDialogs dialogs;
    Trap trap(dialogs, Location::StartUp);
    QStringList ran;

    if (trap.If(100, []() -> bool { Fail("cannot test"); }))
        trap.Do(102, [&] { ran << "guarded"; });
    if (trap.If(104, [] { return false; }))
        ran << "not taken";
    if (trap.If(106, [] { return true; }))
        ran << "taken";

    EXPECT_EQ(ran, (QStringList{"guarded", "taken"}));
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{ErrorBoxText("cannot test", Location::StartUp, 100)});
}

// Statements after the throw inside the callee are skipped, and the box blames the caller's step
// 108, not anything inside the callee.
TEST(Trap, FailureInAnUntrappedCalleeAbandonsItAndTheCallerResumesAfterTheCall)
{
    ScriptedDialogs dialogs;
    Trap trap(dialogs, Location::AddFiles);
    QStringList ran;
    auto callee = [&] {
        ran << "callee start";
        Fail("deep failure");
        ran << "callee rest";
    };

    trap.Do(108, callee);
    trap.Do(110, [&] { ran << "caller next"; });

    EXPECT_EQ(ran, (QStringList{"callee start", "caller next"}));
    // The box names the caller's location and the caller's step.
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{ErrorBoxText("deep failure", Location::AddFiles, 108)});
}

TEST(Trap, EachFailingStatementShowsItsOwnBoxInTurn)
{
    ScriptedDialogs dialogs;
    Trap trap(dialogs, Location::ClearList);
    std::vector<int> stepWhileShown;
    // Reading StepNumber while each box is up shows that the step is already set when its
    // statement fails.
    dialogs.onMsgBox = [&](const DialogRecord&) { stepWhileShown.push_back(trap.StepNumber()); };

    trap.Do(100, [] { Fail("a"); });
    trap.Do(102, [] {});
    // Reusing step 102 still gives a second, separate box.
    trap.Do(102, [] { Fail("b"); }); // a second statement of the same step
    trap.If(104, []() -> bool { Fail("c"); });
    trap.Do(106, [] { Fail("d"); });

    EXPECT_EQ(dialogs.MessageTexts(),
        (QStringList{ErrorBoxText("a", Location::ClearList, 100),
            ErrorBoxText("b", Location::ClearList, 102),
            ErrorBoxText("c", Location::ClearList, 104),
            ErrorBoxText("d", Location::ClearList, 106)}));
    EXPECT_EQ(stepWhileShown, (std::vector<int>{100, 102, 104, 106}));
    for (const auto& box : dialogs.MessageBoxes()) {
        // ErrorBoxTitle is the same "Application Error" text the first test checks literally.
        EXPECT_EQ(box.title, ErrorBoxTitle);
        EXPECT_EQ(box.style, (BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}));
    }
}

// Expected answers: existing files and folders are true, as is a name in other letter case; empty,
// missing, below a missing folder, under a file, or with an embedded NUL is false.
TEST(PathExists, AnswersWhetherTheHostKnowsThePathsTime)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("cursor.cur"));
    const QString folder = dir.mkdir(QStringLiteral("Samples"));

    const struct {
        const char* what;
        QString path;
        bool exists;
    } cases[] = {
        {"file", file, true},
        {"folder", folder, true},
        {"file in another letter case", dir(QStringLiteral("CURSOR.CUR")), true},
        {"empty path", QString(), false},
        {"missing file", dir(QStringLiteral("missing.cur")), false},
        {"file below a missing folder", dir(QStringLiteral("nowhere/cursor.cur")), false},
        {"file used as a folder", file + QStringLiteral("/inside"), false},
        {"NUL inside the name", dir(QStringLiteral("cursor")) + QChar(u'\0') + QStringLiteral(".cur"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PathExists(c.path), c.exists);
    }
}

TEST(PathExists, NameTheCodePageCannotCarryIsFalseEvenWhenTheFileIsThere)
{
    QString name;
    // The first candidate the host code page cannot encode is used; the test is skipped when it
    // encodes them all.
    for (const char16_t* candidate : {u"ωmega.cur", u"ŀetter.cur", u"日本.cur", u"ℵleph.cur"}) {
        if (!NarrowFs::Host().codePage().CanCarry(QString::fromUtf16(candidate))) {
            name = QString::fromUtf16(candidate);
            break;
        }
    }
    if (name.isEmpty())
        GTEST_SKIP() << "the host code page carries every candidate name";
    TempDir dir;
    const QString path = dir.write(name);
    // Qt sees the file through its wide-character path, so PathExists's false comes from the name
    // alone.
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(PathExists(path));
}
