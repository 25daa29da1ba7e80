/*
 * Implements the program's dialog, opener, random and pointer services on Qt. Each dialog is built
 * on the stack under DialogParent, run modally with exec() and read back before it goes out of
 * scope; texts pass through DisplayText and empty titles fall back to ApplicationTitle. The
 * helpers in the unnamed namespaces turn the service's box styles and filter strings into Qt's
 * terms.
 */
#include "ui/QtServices.h"

#include "core/fs/PlatformError.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSpacerItem>

#include <algorithm>
#include <cstring>

namespace quillfern {

namespace {

// Picks existing files, yet a name typed for a file that does not exist comes back as well,
// without the toolkit's own "not found" box: the caller refuses it with its own message.
class OpenDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        // When every chosen name exists, or none is chosen, the file dialog's own checks run;
        // otherwise QDialog::accept closes it as Accepted past those checks, and selectedFiles()
        // still returns the typed names.
        const QStringList chosen = selectedFiles();
        if (chosen.isEmpty() || std::all_of(chosen.begin(), chosen.end(), [](const QString& f) { return QFileInfo::exists(f); })) {
            QFileDialog::accept();
            return;
        }
        QDialog::accept();
    }
};

struct ButtonSpec {
    QMessageBox::StandardButton button;
    Answer answer;
};

QList<ButtonSpec> ButtonsForStyle(BoxStyle style)
{
    // The order matters: MsgBox takes index 1 as the default when a style makes No the default.
    if (style.buttons == BoxButtons::YesNo)
        return {{QMessageBox::Yes, Answer::Yes}, {QMessageBox::No, Answer::No}};
    return {{QMessageBox::Ok, Answer::Ok}};
}

// The icon a box asks for; a box that names none shows none.
QMessageBox::Icon IconForStyle(BoxStyle style)
{
    switch (style.icon) {
    case BoxIcon::Exclamation:
        return QMessageBox::Warning;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QString TitleOrApplication(const QString& title)
{
    return title.isEmpty() ? ApplicationTitle() : title;
}

// "Name|pattern|Name|pattern|" as Qt's "Name (pattern pattern)" filters. Patterns are
// separated by ';' in the pair form and by blanks in Qt's; "*.*" means every name, with or
// without a dot, which in Qt's wildcards is "*".
QStringList QtNameFilters(const QString& filter)
{
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QStringList filters;
    // Example: "Pictures (*.bmp)|*.bmp;*.ico|All|*.*|" splits into five parts; the pairs give
    // "Pictures (*.bmp *.ico)" and "All (*)", and the trailing empty part, having no partner, is
    // dropped.
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // A name that already ends in "(...)" loses it, so its patterns are not shown twice.
        name.remove(trailingPatterns);
        QStringList patterns;
        for (QString p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
            if (!p.isEmpty())
                patterns << p;
        }
        // A pair with no usable pattern matches every name.
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        filters << (name.isEmpty() ? QString() : name + u' ') + u'(' + patterns.join(u' ') + u')';
    }
    return filters;
}

QWidget* DialogParent()
{
    // The active modal widget comes first so a box stacks over an open dialog; when neither exists
    // the box has no parent.
    QWidget* parent = QApplication::activeModalWidget();
    return parent ? parent : QApplication::activeWindow();
}

quint32 SeedFromDouble(double seed)
{
    // Folds the double's 64-bit representation into 32 bits by XOR of its halves: 1.0, stored as
    // 0x3FF0000000000000, gives 0x3FF00000.
    quint64 bits = 0;
    static_assert(sizeof bits == sizeof seed);
    std::memcpy(&bits, &seed, sizeof bits);
    return static_cast<quint32>(bits ^ (bits >> 32));
}

} // namespace

namespace {

// Room a window manager takes beside the title text on a title bar (window icon, three buttons,
// margins), in pixels at 96 dots per inch.
constexpr int TitleBarChromePixels = 160;

// A message box is at least wide enough to show its whole title on a window manager's title bar.
void MakeRoomForTitle(QMessageBox& box)
{
    QFont titleFont = box.font();
    titleFont.setBold(true);
    // Example: at 144 dots per inch the scale is 1.5, so 240 pixels are added to the bold title's
    // width.
    const qreal scale = box.logicalDpiX() / 96.0;
    const int needed = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle())
        + qRound(TitleBarChromePixels * scale);
    // A spacer spanning every column in a new bottom row forces the minimum width; a layout other
    // than a grid is left as it is.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
            grid->columnCount());
}

} // namespace

Answer QtDialogs::MsgBox(const QString& text, BoxStyle style, const QString& title)
{
    QMessageBox box(DialogParent());
    box.setWindowTitle(TitleOrApplication(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText(text));
    box.setIcon(IconForStyle(style));
    const QList<ButtonSpec> buttons = ButtonsForStyle(style);
    for (const ButtonSpec& b : buttons)
        box.addButton(b.button);
    // value() falls back to the first button when index 1 is missing, so noIsDefault on an Ok-only
    // box keeps Ok the default.
    box.setDefaultButton(buttons.value(style.noIsDefault ? 1 : 0, buttons.front()).button);
    MakeRoomForTitle(box);
    box.exec();
    // A box closed without a button has no clicked button, so this matches none of the specs.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const ButtonSpec& b : buttons)
        if (b.button == clicked)
            return b.answer;
    // Closed without a button: No to a question, otherwise the only answer.
    for (const ButtonSpec& b : buttons)
        if (b.answer == Answer::No)
            return b.answer;
    return buttons.front().answer;
}

QString QtDialogs::InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer)
{
    QInputDialog dialog(DialogParent());
    dialog.setWindowTitle(TitleOrApplication(title));
    dialog.setLabelText(DisplayText(prompt));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(defaultAnswer);
    // Cancel and an empty accepted answer both return an empty string.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

QString QtDialogs::ShowOpen(const FileDialogConfig& config)
{
    OpenDialog dialog(DialogParent(), config.DialogTitle);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = QtNameFilters(config.Filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!config.FileName.isEmpty())
        dialog.selectFile(config.FileName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return ComposeDialogFileName(dialog.selectedFiles());
}

QString QtDialogs::BrowseFolder(QWidget* owner, const QString& prompt, const QString& initialFolder)
{
    return QFileDialog::getExistingDirectory(owner, DisplayText(prompt), initialFolder);
}

bool QtDialogs::EntryErrorBox(const QString& text, BoxStyle style, const QString& title, const QString& details,
    bool offerQuiet)
{
    QMessageBox box(DialogParent());
    box.setWindowTitle(TitleOrApplication(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText(text));
    box.setIcon(IconForStyle(style));
    box.addButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setDetailedText(details);
    // The box takes ownership of the check box; the result is true only when it was offered and
    // ticked.
    if (offerQuiet)
        box.setCheckBox(new QCheckBox(QuietErrorsText));
    MakeRoomForTitle(box);
    box.exec();
    return box.checkBox() && box.checkBox()->isChecked();
}

void QtDialogs::RunSummary(const QString& counts, const QStringList& failures)
{
    QDialog dialog(DialogParent());
    dialog.setObjectName(QStringLiteral("runSummary"));
    dialog.setWindowTitle(ApplicationTitle());
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(counts, &dialog);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(heading);
    auto* list = new QPlainTextEdit(&dialog);
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setPlainText(failures.join(u'\n'));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    // Captures counts and failures by reference, which holds because exec() below blocks until the
    // dialog closes. Copy puts the counts, then one failure per line, with a final newline.
    QObject::connect(copy, &QPushButton::clicked, &dialog, [&] {
        QGuiApplication::clipboard()->setText(counts + u'\n' + failures.join(u'\n') + u'\n');
    });
    // Close emits rejected, which ends exec().
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(640, 360);
    dialog.exec();
}

bool DesktopOpener::OpenUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void QtRandom::SeedRandom(double seed)
{
    seed_ = SeedFromDouble(seed);
    seeded_ = true;
}

double QtRandom::NextRandom()
{
    // An unseeded source seeds itself once from the current time in milliseconds.
    if (!seeded_)
        SeedRandom(static_cast<double>(QDateTime::currentMSecsSinceEpoch()));
    // The whole generator state is the next seed, drawn from the generator itself.
    QRandomGenerator generator(seed_);
    const double value = generator.generateDouble();
    // Equal seeds give equal sequences: SeedRandom(x) followed by NextRandom calls repeats exactly
    // for the same x.
    seed_ = generator.generate();
    return value;
}

QPoint ScreenPointer::CursorPos()
{
    return QCursor::pos();
}

} // namespace quillfern
