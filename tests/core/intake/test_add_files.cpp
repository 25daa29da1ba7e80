/*
 * Drives the form's Add Files button and checks how the action turns a file dialog's answer into
 * list entries, message boxes and a preview refresh. Each test first queues answers on the dialog
 * double, either whole selections in fileSelections or callbacks in fileDialogScripts that return
 * a raw string or throw a PlatformError, then clicks through ClickAddFiles and inspects the list,
 * the dialog transcript and the preview. A raw answer is either a single path, taken verbatim, or
 * a folder followed by names and joined by NUL, which the action splits and cleans. Some cases
 * replace the double with the real Qt dialog, which a polling timer types into while it is modal.
 */
#include "support/WindowDriving.h"
#include "support/Fixtures.h"

#include "core/fs/PlatformError.h"
#include "core/ErrorTrap.h"
#include "ui/QtServices.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace editing;

namespace {

// The action appends this text to a refused path, so boxes are compared against path + Refusal;
// the two carriage returns separate the path from the sentence.
const QString Refusal = QStringLiteral("\r\rwas not added because it has bad characters in the filename.");
// The exact text of the single box for an oversized selection, compared whole.
const QString TooMany =
    QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");

// A raw dialog result: the folder, then each name, NUL-separated.
QString MultipleForm(const QString& folder, const QStringList& names)
{
    // The folder comes first, then every name, all joined by NUL: folder "/d" with names {"a","b"}
    // gives "/d", NUL, "a", NUL, "b".
    return (QStringList{folder} + names).join(QChar(u'\0'));
}

} // namespace

// Every test gets a shown form and an empty dialog double; `form`, `files` and `doubles` come from
// WindowTest.
class AddFiles : public WindowTest {
protected:
    void SetUp() override
    {
        MakeForm();
        ShowWindow(*form);
        // Clearing after the window is shown means transcripts and queued answers hold only what
        // the test itself adds.
        doubles.dialogs.Clear();
    }

    void ClickAddFiles()
    {
        QTest::mouseClick(&form->AddFilesButton(), Qt::LeftButton);
        // Settle lets the click's handling finish before any assertion reads the list or the
        // transcript.
        Settle();
    }

    void Answer(QString fileName)
    {
        // Scripts are used in queue order, one per dialog shown: two Answer calls followed by two
        // clicks yield the entries in that same order.
        doubles.dialogs.fileDialogScripts.push_back([fileName](const FileDialogConfig&) { return fileName; });
    }

    // The list's texts in display order, which is the order every expectation below compares
    // against.
    QStringList Entries() { return form->Files().Texts(); }

    // The real (Qt) file dialog, opened in `folder`, with `typed` typed into its name field by
    // keys and Return pressed.
    static QString TypedIntoTheRealDialog(const FileDialogConfig& config, const QString& folder, const QString& typed)
    {
        // The timer ticks every 5 ms while ShowOpen below blocks in the dialog's event loop. Once
        // the dialog is in front, it stops and schedules its own deletion, so the typing happens
        // only once.
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, folder, typed] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Ticks that fire before the file dialog is the active modal widget do nothing and
            // wait for the next tick.
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            dialog->setDirectory(folder);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) {
                // With no name field to type into, rejecting the dialog makes ShowOpen return
                // instead of leaving the test blocked.
                dialog->reject();
                return;
            }
            // The dialog reads the folder in the background; typing waits until it has.
            QTest::qWait(100);
            edit->setFocus();
            QTest::keyClicks(edit, typed);
            // Typing may open the name completer; Return then goes to the field itself.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->hide();
            QTest::keyClick(edit, Qt::Key_Return);
            if (dialog->isVisible()) // the completer took the first Return
                QTest::keyClick(edit, Qt::Key_Return);
            if (dialog->isVisible()) {
                // The report names whatever widget is in front, then rejects the dialog so
                // ShowOpen returns and the test can go on.
                ADD_FAILURE() << "the dialog did not accept " << edit->text().toStdString() << "; in front: "
                              << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "none");
                dialog->reject();
            }
        });
        timer->start();
        // The timer must be started before this blocking call, and it can only act once the
        // dialog's own loop is running.
        return QtDialogs().ShowOpen(config);
    }
};

TEST_F(AddFiles, DialogIsConfiguredAfreshAtEveryUse)
{
    const QString a = files.write(QStringLiteral("a.txt"));
    // The first click picks a file and the second cancels, so a name left over from the first use
    // would show up in the second record.
    doubles.dialogs.fileSelections.push_back({a});
    doubles.dialogs.fileSelections.push_back({});
    ClickAddFiles();
    ClickAddFiles();

    int dialogs = 0;
    // Only ShowOpen records are counted; any other records in the transcript are skipped.
    for (const DialogRecord& r : doubles.dialogs.transcript) {
        if (r.kind != DialogRecord::Kind::ShowOpen)
            continue;
        ++dialogs;
        EXPECT_EQ(r.fileDialog.FileName, QString());
        EXPECT_EQ(r.fileDialog.DialogTitle, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        EXPECT_EQ(r.fileDialog.Filter, QStringLiteral("All Files (*.*)|*.*|"));
    }
    // Exactly one dialog per click, each with the same fresh configuration.
    EXPECT_EQ(dialogs, 2);
}

TEST_F(AddFiles, CancelAppendsNothingShowsNothingButRefreshes)
{
    Fill(*form, {files.write(QStringLiteral("kept.txt"))});
    // late.txt enters the list without the preview following it, so the final check proves that a
    // cancel still refreshes the preview.
    MakePreviewStale(*form, files.write(QStringLiteral("late.txt")));
    doubles.dialogs.fileSelections.push_back({});

    ClickAddFiles();

    EXPECT_EQ(Entries(), QStringList({files(QStringLiteral("kept.txt")), files(QStringLiteral("late.txt"))}));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    ExpectPreviewInStep(*form);
}

TEST_F(AddFiles, OneFileIsTakenExactlyAsTheDialogReturnsIt)
{
    const QString plain = files.write(QStringLiteral("Mixed Case.Txt"));
    files.write(QStringLiteral("sub/deep.txt"));
    // The single form is not cleaned: a doubled separator the dialog hands back stays.
    const QString doubled = files.path() + QStringLiteral("/sub//deep.txt");
    Answer(plain);
    Answer(doubled);

    ClickAddFiles();
    ClickAddFiles();

    // Both paths are kept in click order, the doubled separator included.
    EXPECT_EQ(Entries(), QStringList({plain, doubled}));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    ExpectPreviewInStep(*form);
}

TEST_F(AddFiles, SeveralFilesOfOneFolderInTheDialogsOrder)
{
    const QString folder = files.mkdir(QStringLiteral("Data"));
    for (const char* name : {"b.txt", "a.txt", "c.doc"})
        files.write(QStringLiteral("Data/") + QLatin1String(name));
    // The names are given in an order unlike the order they were written in, and the entries must
    // follow the dialog's order, so nothing is sorted.
    Answer(MultipleForm(folder, {QStringLiteral("c.doc"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    ClickAddFiles();

    EXPECT_EQ(Entries(), QStringList({folder + QStringLiteral("/c.doc"), folder + QStringLiteral("/a.txt"),
                             folder + QStringLiteral("/b.txt")}));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    ExpectPreviewInStep(*form);
}

TEST_F(AddFiles, SelectionComposedByTheDialogIsAppendedWhole)
{
    QStringList chosen;
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        chosen << files.write(QStringLiteral("pick/") + QLatin1String(name));
    // A whole selection is queued as a list, and the entries must equal it item for item.
    doubles.dialogs.fileSelections.push_back(chosen);

    ClickAddFiles();

    EXPECT_EQ(Entries(), chosen);
    ExpectPreviewInStep(*form);
}

// A selection spanning folders ("a.txt" "sub/b.txt" typed in the dialog, or full paths from two
// folders) keeps every file's own path: never a file of the same name in another folder, and no
// refusal of a good file.
TEST_F(AddFiles, SelectionSpanningFoldersKeepsEveryFilesOwnPath)
{
    const QString a = files.write(QStringLiteral("top/a.txt"));
    const QString b = files.write(QStringLiteral("top/sub/b.txt"));
    // This same-named decoy in top would be picked if "sub/b.txt" were resolved to its bare name
    // in top.
    files.write(QStringLiteral("top/b.txt"), "the wrong file of the same name");
    const QString c = files.write(QStringLiteral("elsewhere/deep/c.txt"));
    const QString typed = QStringLiteral("\"a.txt\" \"sub/b.txt\"");
    // Two full paths, each quoted and separated by a space, as they would be typed into the name
    // field.
    const QString absolute = u'"' + a + QStringLiteral("\" \"") + c + u'"';

    // Each row gives a label for SCOPED_TRACE, the dialog callback, and the entries that are
    // expected.
    const struct {
        const char* what;
        std::function<QString(const FileDialogConfig&)> dialog;
        QStringList expected;
    } cases[] = {
        {"scripted, names with a folder", [&](const FileDialogConfig&) { return ComposeDialogFileName({a, b}); }, {a, b}},
        {"scripted, two folders", [&](const FileDialogConfig&) { return ComposeDialogFileName({c, a, b}); }, {c, a, b}},
        {"real dialog, names with a folder typed", [&](const FileDialogConfig& config) {
             return TypedIntoTheRealDialog(config, files(QStringLiteral("top")), typed);
         }, {a, b}},
        {"real dialog, full paths of two folders typed", [&](const FileDialogConfig& config) {
             // The dialog opens in top/sub, which holds neither a.txt nor c.txt, so the full paths
             // must not be joined to the current folder.
             return TypedIntoTheRealDialog(config, files(QStringLiteral("top/sub")), absolute);
         }, {a, c}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The list and the double are reset on every row, so no row sees another row's entries or
        // boxes.
        form->Files().Clear();
        doubles.dialogs.Clear();
        doubles.dialogs.fileDialogScripts.push_back(row.dialog);
        ClickAddFiles();
        EXPECT_EQ(Entries(), row.expected);
        // On failure, the streamed message lists the box texts joined by '|'.
        EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty()) << doubles.dialogs.MessageTexts().join(u'|').toStdString();
        ExpectPreviewInStep(*form);
    }
}

TEST_F(AddFiles, NamesInTheRootFolderGetOneSeparator)
{
    // Folders pass the attribute test as files do, and every system has these two.
    Answer(MultipleForm(QStringLiteral("/"), {QStringLiteral("tmp"), QStringLiteral("usr")}));

    ClickAddFiles();

    // "/" plus "tmp" must give "/tmp", not "//tmp".
    EXPECT_EQ(Entries(), QStringList({QStringLiteral("/tmp"), QStringLiteral("/usr")}));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

TEST_F(AddFiles, DoubledSeparatorsInTheMultipleFormAreCleaned)
{
    const QString folder = files.mkdir(QStringLiteral("x/y"));
    files.write(QStringLiteral("x/y/f.txt"));
    // The folder has doubled separators and a trailing slash, and the same name appears twice; the
    // entries must use the cleaned folder and keep both copies.
    Answer(MultipleForm(files.path() + QStringLiteral("//x//y/"), {QStringLiteral("f.txt"), QStringLiteral("f.txt")}));

    ClickAddFiles();

    // Choosing the same file twice gives two entries.
    EXPECT_EQ(Entries(), QStringList({folder + QStringLiteral("/f.txt"), folder + QStringLiteral("/f.txt")}));
}

TEST_F(AddFiles, RefusedNamesGetOneBoxEachAndTheOthersAreAppended)
{
    const QString folder = files.mkdir(QStringLiteral("mixed"));
    files.write(QStringLiteral("mixed/first.txt"));
    files.write(QStringLiteral("mixed/Ωmega.txt")); // the Western code page has no omega
    files.write(QStringLiteral("mixed/last.txt"));
    // A typed name of a file that does not exist comes back from the dialog too.
    Answer(MultipleForm(folder, {QStringLiteral("first.txt"), QStringLiteral("Ωmega.txt"), QStringLiteral("typed.txt"),
                                    QStringLiteral("last.txt")}));
    QStringList entriesWhileBoxUp;
    // Each box shown records a snapshot of the list at that moment, which is what the check
    // against entriesWhileBoxUp compares.
    doubles.dialogs.onMsgBox = [&](const DialogRecord&) { entriesWhileBoxUp << Entries().join(u'|'); };

    ClickAddFiles();

    // Only the first and last names pass; the omega name and the typed missing name are left out.
    EXPECT_EQ(Entries(), QStringList({folder + QStringLiteral("/first.txt"), folder + QStringLiteral("/last.txt")}));
    const auto boxes = doubles.dialogs.MessageBoxes();
    // One box per refused name, in the order the names arrive.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, folder + QStringLiteral("/Ωmega.txt") + Refusal);
    EXPECT_EQ(boxes[1].text, folder + QStringLiteral("/typed.txt") + Refusal);
    for (const auto& box : boxes) {
        // Refusal boxes use the default style and the application's title.
        EXPECT_EQ(box.style, BoxStyle{});
        EXPECT_EQ(box.title, ApplicationTitle());
    }
    // Each refusal is shown when its file is examined, before the next one.
    EXPECT_EQ(entriesWhileBoxUp,
        QStringList({folder + QStringLiteral("/first.txt"), folder + QStringLiteral("/first.txt")}));
    ExpectPreviewInStep(*form);
}

TEST_F(AddFiles, OneRefusedFileInTheSingleForm)
{
    struct Case {
        const char* what;
        QString path;
    };
    // Only this file is created; nowhere.txt and the gone folder never exist.
    files.write(QStringLiteral("日本.txt"));
    const Case cases[] = {
        {"typed name of a missing file", files(QStringLiteral("nowhere.txt"))},
        {"name outside the code page", files(QStringLiteral("日本.txt"))},
        {"file in a missing folder", files(QStringLiteral("gone/a.txt"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doubles.dialogs.Clear();
        Answer(c.path);
        ClickAddFiles();
        // The list starts empty and every row is refused, so it stays empty across all rows.
        EXPECT_TRUE(Entries().isEmpty());
        EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList({c.path + Refusal}));
    }
}

// The real dialog does not insist that a typed name exists: the name comes back, and the action
// refuses it with its own box (no box of the toolkit's comes first).
TEST_F(AddFiles, AMissingNameTypedIntoTheRealDialogComesBackAndIsRefused)
{
    files.write(QStringLiteral("here.txt"));
    const QString missing = files(QStringLiteral("nowhere.txt"));
    doubles.dialogs.fileDialogScripts.push_back(
        [&](const FileDialogConfig& config) { return TypedIntoTheRealDialog(config, files.path(), QStringLiteral("nowhere.txt")); });
    // A box of the toolkit's over the dialog is the fault; it is closed so the test ends.
    QString toolkitBox;
    // The watch timer polls for a toolkit message box in front while the real dialog runs, records
    // its text and closes it.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            toolkitBox = box->text();
            box->reject();
        }
    });
    watch.start();

    ClickAddFiles();
    // The watch is stopped once the click has returned, so it cannot touch boxes from later tests.
    watch.stop();

    // An empty string means no toolkit box ever appeared.
    EXPECT_EQ(toolkitBox, QString());
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList({missing + Refusal}));
}

TEST_F(AddFiles, TooManyFilesShowsOnlyItsBoxAndChangesNothing)
{
    struct Case {
        const char* what;
        std::function<void()> script;
    };
    const QString other = files.write(QStringLiteral("other.txt"));
    QStringList huge;
    // This builds 400 paths, each a zero-padded four-digit number, a dash and 90 'n's, such as
    // "0007-nnn…n.txt"; together they form the case the row labels as larger than the dialog's
    // buffer.
    for (int i = 0; i < 400; ++i)
        huge << files(QStringLiteral("%1-%2.txt").arg(i, 4, 10, QChar(u'0')).arg(QString(90, u'n')));
    const Case cases[] = {
        {"dialog refuses the selection",
            [&] {
                doubles.dialogs.fileDialogScripts.push_back([](const FileDialogConfig&) -> QString {
                    // The dialog callback throws SelectionTooLarge, which must produce the TooMany
                    // box rather than the general error box.
                    throw PlatformError(ErrNo::SelectionTooLarge, QStringLiteral("Selection too large"));
                });
            }},
        {"selection larger than the dialog's buffer", [&] { doubles.dialogs.fileSelections.push_back(huge); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->Files().Clear();
        // Fill adds other, and MakePreviewStale appends it again without updating the preview,
        // leaving two entries and a one-row preview.
        Fill(*form, {other});
        MakePreviewStale(*form, other);
        doubles.dialogs.Clear();
        c.script();

        ClickAddFiles();

        // The two entries from setup are unchanged, so nothing from the refused selection was
        // appended.
        EXPECT_EQ(Entries(), QStringList({other, other}));
        EXPECT_EQ(PreviewRows(*form).size(), 1) << "no refresh after the refusal";
        const auto boxes = doubles.dialogs.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, TooMany);
        EXPECT_EQ(boxes[0].style, BoxStyle{});
        EXPECT_EQ(boxes[0].title, ApplicationTitle());
    }
}

TEST_F(AddFiles, OtherDialogFailureShowsTheErrorBoxAndCarriesOn)
{
    MakePreviewStale(*form, files.write(QStringLiteral("before.txt")));
    doubles.dialogs.fileDialogScripts.push_back([](const FileDialogConfig&) -> QString {
        // Any PlatformError other than SelectionTooLarge takes the general error path.
        throw PlatformError(ErrNo::PathNotFound, QStringLiteral("Path not found"));
    });

    ClickAddFiles();

    const auto boxes = doubles.dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The box text must equal the ErrorBoxText output for the error's message, the location string
    // and the number given.
    EXPECT_EQ(boxes[0].text,
        ErrorBoxText(QStringLiteral("Path not found"), QStringLiteral("in Brackwen2021/08/31.Form1.PushButton6_Click "),
            108));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Application Error"));
    // The error box is OK-only with an exclamation icon, unlike the default style of the refusal
    // boxes.
    EXPECT_EQ(boxes[0].style, (BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}));
    // The empty name that remains counts as a cancel; the refresh still runs.
    EXPECT_EQ(Entries(), QStringList({files(QStringLiteral("before.txt"))}));
    ExpectPreviewInStep(*form);
}
