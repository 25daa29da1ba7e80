/*
 * Tests the Qt side of the program's services: composing a dialog file name, showing line breaks,
 * the application title, the message, input, open-file and folder dialogs, and the random source.
 * Each dialog service blocks while its dialog runs. So every dialog test first arms WhenShown,
 * which acts on the dialog from inside its event loop. It then checks both what the dialog showed
 * and what the service returned. A selection of several files comes back as a folder followed by
 * names, joined by NUL characters. A selection too large to fit raises a PlatformError with
 * SelectionTooLarge.
 */
#include "core/fs/PlatformError.h"
#include "core/Services.h"
#include "ui/QtServices.h"
#include "support/Fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <set>

namespace {

// Acts on the next modal dialog of type D once it is up (the test's stand-in for the user).
template <class D>
void WhenShown(std::function<void(D*)> act)
{
    // The timer has no parent and deletes itself after acting, so each call arms exactly one
    // action.
    auto* timer = new QTimer;
    // The service call runs the dialog's own event loop. The timer still fires in that loop, so
    // polling every 5 ms finds the dialog once it becomes the active modal widget.
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Ticks before the dialog is up, or while a different kind of dialog is modal, do nothing.
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // Stopping before acting means the action cannot run again on a later tick, even if it
            // closes the dialog.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// Separates the folder and the names in a multi-file selection.
const QChar Nul(u'\0');

} // namespace

TEST(ComposeDialogFileName, GivesTheThreeFormsAndRefusesWhatDoesNotFit)
{
    // One path comes back whole, and none gives a null string. Several paths give the deepest
    // shared folder, then each file's path below it, all NUL-separated and in the given order. The
    // shared folder is found by whole path parts: /d/ab and /d/a share only /d.
    const struct {
        const char* what;
        QStringList paths;
        QString expected;
    } cases[] = {
        {"nothing", {}, QString()},
        {"one file", {QStringLiteral("/data/a b.txt")}, QStringLiteral("/data/a b.txt")},
        {"two files", {QStringLiteral("/data/a.txt"), QStringLiteral("/data/b c.txt")},
            QStringLiteral("/data") + Nul + QStringLiteral("a.txt") + Nul + QStringLiteral("b c.txt")},
        {"files in the root", {QStringLiteral("/a"), QStringLiteral("/b")},
            QStringLiteral("/") + Nul + QStringLiteral("a") + Nul + QStringLiteral("b")},
        {"dialog order kept", {QStringLiteral("/d/z"), QStringLiteral("/d/a"), QStringLiteral("/d/m")},
            QStringLiteral("/d") + Nul + QStringLiteral("z") + Nul + QStringLiteral("a") + Nul + QStringLiteral("m")},
        // Spanning folders: each name is the file's path below the deepest shared folder.
        {"a name with a folder", {QStringLiteral("/d/a.txt"), QStringLiteral("/d/sub/b.txt")},
            QStringLiteral("/d") + Nul + QStringLiteral("a.txt") + Nul + QStringLiteral("sub/b.txt")},
        {"two folders", {QStringLiteral("/d/x/a"), QStringLiteral("/d/y/b")},
            QStringLiteral("/d") + Nul + QStringLiteral("x/a") + Nul + QStringLiteral("y/b")},
        {"a folder name that begins another", {QStringLiteral("/d/ab/x"), QStringLiteral("/d/a/y")},
            QStringLiteral("/d") + Nul + QStringLiteral("ab/x") + Nul + QStringLiteral("a/y")},
        {"only the root shared", {QStringLiteral("/p/x"), QStringLiteral("/q/r/y")},
            QStringLiteral("/") + Nul + QStringLiteral("p/x") + Nul + QStringLiteral("q/r/y")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComposeDialogFileName(c.paths), c.expected);
    }

    // The capacity counts the terminating NUL: a text of capacity - 1 characters fits.
    const QStringList pair{QStringLiteral("/d/a"), QStringLiteral("/d/b")};
    // For example, "/d" NUL "a" NUL "b" is 6 characters. So a capacity of 7 fits, and a capacity
    // of 6 throws SelectionTooLarge.
    const int length = static_cast<int>(ComposeDialogFileName(pair).size());
    EXPECT_EQ(ComposeDialogFileName(pair, length + 1).size(), length);
    // A single path is checked too: "/d/a" is 4 characters, so a capacity of 4 is refused.
    for (const QStringList& paths : {pair, QStringList{QStringLiteral("/d/a")}}) {
        const int capacity = static_cast<int>(ComposeDialogFileName(paths).size());
        try {
            ComposeDialogFileName(paths, capacity);
            ADD_FAILURE() << "a selection one character too large was accepted";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.number(), ErrNo::SelectionTooLarge);
        }
    }
}

TEST(DisplayText, ShowsEachLineBreakFormAsOneBreak)
{
    // A \r\n pair counts as one break. A lone \r, and a \r that follows \n, each count as one
    // break.
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\r\rb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a\n\rb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("\r\n\r\n"), QStringLiteral("\n\n")},
        {QStringLiteral("end\r"), QStringLiteral("end\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayText(c.text), c.shown) << c.text.toStdString();
}

TEST(ApplicationTitle, IsTheSetTitleOrElseTheApplicationName)
{
    // Saved so the display name can be checked as unchanged once a title is set.
    const QString displayName = QGuiApplication::applicationDisplayName();
    SetApplicationTitle(QStringLiteral("Case Changer"));
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("Case Changer"));
    // Qt's display name is appended to window titles on X11; the title must not become it.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), displayName);
    SetApplicationTitle(QString());
    // An empty title falls back to the application's name.
    EXPECT_EQ(ApplicationTitle(), QCoreApplication::applicationName());
}

TEST(QtDialogsMsgBox, StyleGivesButtonsAndIconAndTheClickedButtonGivesTheAnswer)
{
    const struct {
        BoxStyle style;
        QList<QMessageBox::StandardButton> buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton click;
        Answer answer;
        // NoButton here means the default is expected to be the first listed button.
        QMessageBox::StandardButton byDefault = QMessageBox::NoButton; // first button unless given
    } cases[] = {
        {BoxStyle{}, {QMessageBox::Ok}, QMessageBox::NoIcon, QMessageBox::Ok, Answer::Ok},
        {BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}, {QMessageBox::Ok}, QMessageBox::Warning, QMessageBox::Ok, Answer::Ok},
        {BoxStyle{BoxButtons::YesNo}, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::NoIcon, QMessageBox::Yes, Answer::Yes},
        {BoxStyle{BoxButtons::YesNo}, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::NoIcon, QMessageBox::No, Answer::No},
        {BoxStyle{BoxButtons::YesNo, BoxIcon::Question}, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Question,
            QMessageBox::Yes, Answer::Yes},
        {BoxStyle{BoxButtons::YesNo, BoxIcon::Exclamation}, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Warning,
            QMessageBox::No, Answer::No},
        {BoxStyle{BoxButtons::YesNo, BoxIcon::Exclamation, true}, {QMessageBox::Yes, QMessageBox::No},
            QMessageBox::Warning, QMessageBox::Yes, Answer::Yes, QMessageBox::No},
    };
    SetApplicationTitle(QStringLiteral("Case Changer"));
    for (const auto& c : cases) {
        // The case index, taken as a pointer difference, labels any failure.
        SCOPED_TRACE(&c - cases);
        QList<QMessageBox::StandardButton> shownButtons;
        QMessageBox::Icon shownIcon{};
        QMessageBox::StandardButton shownDefault = QMessageBox::NoButton;
        // Must be armed before MsgBox, which blocks until the box closes.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                shownButtons << box->standardButton(b);
            shownIcon = box->icon();
            shownDefault = box->standardButton(box->defaultButton());
            box->button(c.click)->click();
        });
        EXPECT_EQ(QtDialogs().MsgBox(QStringLiteral("Question?"), c.style, {}), c.answer);
        // Compared as sets, since the order of buttons on the box depends on the platform layout.
        EXPECT_EQ(std::set(shownButtons.begin(), shownButtons.end()), std::set(c.buttons.begin(), c.buttons.end()));
        EXPECT_EQ(shownIcon, c.icon);
        // Only the case with the third BoxStyle field set to true expects No, the second button,
        // as the default.
        EXPECT_EQ(shownDefault, c.byDefault == QMessageBox::NoButton ? c.buttons.front() : c.byDefault);
    }
    // The title is reset so later tests see the application name.
    SetApplicationTitle(QString());
}

TEST(QtDialogsMsgBox, ShowsTheTextAsPlainLinesUnderTheRightTitle)
{
    SetApplicationTitle(QStringLiteral("Case Changer"));
    const struct {
        QString title;
        QString shownTitle;
    } cases[] = {{QString(), QStringLiteral("Case Changer")}, {QStringLiteral("Application Error"), QStringLiteral("Application Error")}};
    for (const auto& c : cases) {
        QString text, title;
        Qt::TextFormat format{};
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            title = box->windowTitle();
            format = box->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        QtDialogs().MsgBox(QStringLiteral("<b>a.txt</b>\r\rwas not added."), BoxStyle{}, c.title);
        // The \r\r is shown as two \n. Because the box uses plain text, the markup is shown as
        // written.
        EXPECT_EQ(text, QStringLiteral("<b>a.txt</b>\n\nwas not added."));
        EXPECT_EQ(format, Qt::PlainText);
        // An empty title falls back to the set application title.
        EXPECT_EQ(title, c.shownTitle);
    }
    SetApplicationTitle(QString());
}

// A window manager puts its icon and three buttons beside the title: a box with a short text
// must still leave the whole title room on its title bar.
TEST(QtDialogsMsgBox, ShortBoxesAreWideEnoughForTheirTitle)
{
    SetApplicationTitle(QStringLiteral("Quillfern"));
    const struct {
        QString text;
        QString title;
    } cases[] = {{QStringLiteral("Done."), QString()}, {QStringLiteral("No files added."), QString()},
        {QStringLiteral("."), QStringLiteral("Application Error")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        int width = 0, titleWidth = 0;
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            width = box->width();
            QFont bold = box->font();
            bold.setBold(true);
            // The title width is measured in the bold version of the box's font.
            titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
            box->button(QMessageBox::Ok)->click();
        });
        QtDialogs().MsgBox(c.text, BoxStyle{}, c.title);
        EXPECT_GE(width, titleWidth + 150) << "title " << titleWidth;
    }
    SetApplicationTitle(QString());
}

TEST(QtDialogsInputBox, ProposesTheDefaultAndGivesTheAnswerOrNothingOnCancel)
{
    const struct {
        const char* what;
        std::function<void(QInputDialog*)> user;
        QString expected;
    } cases[] = {
        {"accept the proposal", [](QInputDialog* d) { d->accept(); }, QStringLiteral("*")},
        {"type an answer", [](QInputDialog* d) { d->setTextValue(QStringLiteral("jpg")); d->accept(); }, QStringLiteral("jpg")},
        {"cancel", [](QInputDialog* d) { d->setTextValue(QStringLiteral("jpg")); d->reject(); }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString proposed, label, title;
        WhenShown<QInputDialog>([&](QInputDialog* d) {
            proposed = d->textValue();
            label = d->labelText();
            title = d->windowTitle();
            c.user(d);
        });
        // The prompt's \r\n is shown as one \n. A cancel returns a null string even when text was
        // typed.
        EXPECT_EQ(QtDialogs().InputBox(QStringLiteral("Extension?\r\n(* for all)"), QStringLiteral("Add"), QStringLiteral("*")),
            c.expected);
        EXPECT_EQ(proposed, QStringLiteral("*"));
        EXPECT_EQ(label, QStringLiteral("Extension?\n(* for all)"));
        EXPECT_EQ(title, QStringLiteral("Add"));
    }
}

TEST(QtDialogsShowOpen, ReturnsTheSelectionInTheDialogsFormsAndRefusesAnOversizedOne)
{
    TempDir dir;
    QStringList names;
    // Each name is 200 n's, a three-digit number and ".txt", which makes 207 characters.
    for (int i = 0; i < 170; ++i) // about 35,000 characters
        names << QStringLiteral("%1%2.txt").arg(QString(200, u'n')).arg(i, 3, 10, QChar(u'0'));
    for (const QString& n : names)
        dir.write(n);
    dir.write(QStringLiteral("a.txt"));
    dir.write(QStringLiteral("b.txt"));
    // Wraps each name in quotes, separated by spaces, which is how the file name field takes
    // several files.
    auto quoted = [](const QStringList& list) { return u'"' + list.join(QStringLiteral("\" \"")) + u'"'; };

    const struct {
        const char* what;
        QString typed; // empty: cancel
        QString expected;
        bool tooLarge;
    } cases[] = {
        {"cancel", QString(), QString(), false},
        {"one file", QStringLiteral("a.txt"), dir(QStringLiteral("a.txt")), false},
        {"two files", quoted({QStringLiteral("a.txt"), QStringLiteral("b.txt")}),
            dir.path() + Nul + QStringLiteral("a.txt") + Nul + QStringLiteral("b.txt"), false},
        {"more than the buffer holds", quoted(names), QString(), true},
    };
    FileDialogConfig config;
    config.DialogTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
    // The filter is given as pipe-separated pairs. The dialog is expected to show it as "All Files
    // (*)".
    config.Filter = QStringLiteral("All Files (*.*)|*.*|");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList filters;
        QString title;
        QFileDialog::FileMode mode{};
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            filters = d->nameFilters();
            title = d->windowTitle();
            mode = d->fileMode();
            // An empty typed value means the user cancels, before any folder is chosen.
            if (c.typed.isEmpty()) {
                d->reject();
                return;
            }
            d->setDirectory(dir.path());
            // As if picked in the list: the name field alone would cut a long selection short.
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setMaxLength(1 << 20);
            edit->setText(c.typed);
            static_cast<QDialog*>(d)->accept();
        });
        try {
            // Only the oversized case may throw; every other case must return the expected text.
            EXPECT_EQ(QtDialogs().ShowOpen(config), c.expected);
            EXPECT_FALSE(c.tooLarge);
        } catch (const PlatformError& e) {
            EXPECT_TRUE(c.tooLarge);
            EXPECT_EQ(e.number(), ErrNo::SelectionTooLarge);
        }
        // Every case, including cancel, checks the dialog's filter, title and its mode for picking
        // several existing files.
        EXPECT_EQ(filters, QStringList{QStringLiteral("All Files (*)")});
        EXPECT_EQ(title, config.DialogTitle);
        EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    }
}

TEST(QtDialogsBrowseFolder, StartsOnTheInitialFolderAndGivesTheChoiceOrNothing)
{
    TempDir dir;
    // The start folder is made inside the temporary folder, and its path is returned.
    const QString start = dir.mkdir(QStringLiteral("Photos"));
    for (bool accept : {true, false}) {
        QString shownFolder;
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            shownFolder = d->directory().absolutePath();
            accept ? static_cast<QDialog*>(d)->accept() : d->reject();
        });
        // Accepting without picking anything returns the start folder; rejecting returns a null
        // string.
        EXPECT_EQ(QtDialogs().BrowseFolder(nullptr, QStringLiteral("Choose a folder"), start), accept ? start : QString());
        EXPECT_EQ(shownFolder, start);
    }
}

TEST(QtRandom, SeedFixesTheSequenceAndEveryDrawIsBelowOne)
{
    // Each call uses a fresh QtRandom, seeded only when a seed is given.
    auto draws = [](std::optional<double> seed) {
        QtRandom random;
        if (seed)
            random.SeedRandom(*seed);
        std::vector<double> values;
        for (int i = 0; i < 1000; ++i)
            values.push_back(random.NextRandom());
        return values;
    };
    const auto a = draws(12345.5);
    EXPECT_EQ(draws(12345.5), a);
    // A different seed must give a different sequence.
    EXPECT_NE(draws(12345.75), a);
    for (const auto& sequence : {a, draws(std::nullopt)}) {
        std::set<double> distinct(sequence.begin(), sequence.end());
        // At least 991 of the 1000 draws must be distinct, and every draw must lie in [0, 1), both
        // with and without a seed.
        EXPECT_GT(distinct.size(), 990u);
        for (double v : sequence) {
            EXPECT_GE(v, 0.0);
            EXPECT_LT(v, 1.0);
        }
    }
}
