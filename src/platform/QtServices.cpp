#include "platform/Services.h"

#include "platform/PlatformError.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSpacerItem>

#include <cstring>

namespace {

// Answer values beyond the ones the program asks for, so any style value gives a sensible answer.
namespace Answer {
constexpr int Ok = MsgAnswer::Ok;
constexpr int Cancel = 2;
constexpr int Abort = 3;
constexpr int Retry = 4;
constexpr int Ignore = 5;
constexpr int Yes = MsgAnswer::Yes;
constexpr int No = MsgAnswer::No;
}

struct ButtonSpec {
    QMessageBox::StandardButton button;
    int answer;
};

QList<ButtonSpec> ButtonsForStyle(int style)
{
    switch (style & 0xF) {
    case 1:
        return {{QMessageBox::Ok, Answer::Ok}, {QMessageBox::Cancel, Answer::Cancel}};
    case 2:
        return {{QMessageBox::Abort, Answer::Abort}, {QMessageBox::Retry, Answer::Retry},
            {QMessageBox::Ignore, Answer::Ignore}};
    case 3:
        return {{QMessageBox::Yes, Answer::Yes}, {QMessageBox::No, Answer::No}, {QMessageBox::Cancel, Answer::Cancel}};
    case MsgStyle::YesNo:
        return {{QMessageBox::Yes, Answer::Yes}, {QMessageBox::No, Answer::No}};
    case 5:
        return {{QMessageBox::Retry, Answer::Retry}, {QMessageBox::Cancel, Answer::Cancel}};
    default:
        return {{QMessageBox::Ok, Answer::Ok}};
    }
}

QMessageBox::Icon IconForStyle(int style)
{
    switch (style & 0x70) {
    case 16:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case MsgStyle::Exclamation:
        return QMessageBox::Warning;
    case 64:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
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
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        name.remove(trailingPatterns);
        QStringList patterns;
        for (QString p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
            if (!p.isEmpty())
                patterns << p;
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        filters << (name.isEmpty() ? QString() : name + u' ') + u'(' + patterns.join(u' ') + u')';
    }
    return filters;
}

QWidget* DialogParent()
{
    QWidget* parent = QApplication::activeModalWidget();
    return parent ? parent : QApplication::activeWindow();
}

quint32 SeedFromDouble(double seed)
{
    quint64 bits = 0;
    static_assert(sizeof bits == sizeof seed);
    std::memcpy(&bits, &seed, sizeof bits);
    return static_cast<quint32>(bits ^ (bits >> 32));
}

} // namespace

QString ComposeDialogFileName(const QStringList& selectedPaths, int capacity)
{
    QString result;
    if (selectedPaths.size() == 1) {
        result = selectedPaths.front();
    } else if (selectedPaths.size() > 1) {
        // The folder is the deepest one holding every selected file, and each name is the rest of
        // its path below it: a bare name when all lie in one folder, and still the exact file when
        // they do not (names typed with folders, or full paths from several folders).
        QString common = selectedPaths.front().left(selectedPaths.front().lastIndexOf(u'/') + 1);
        for (const QString& path : selectedPaths) {
            while (!common.isEmpty() && !path.startsWith(common))
                common.truncate(common.size() > 1 ? common.lastIndexOf(u'/', common.size() - 2) + 1 : 0);
        }
        if (common.isEmpty())
            throw PlatformError(ErrNo::BadFileName,
                QStringLiteral("The selected files share no folder; please add them one folder at a time."));
        result = common.size() > 1 ? common.left(common.size() - 1) : common;
        for (const QString& path : selectedPaths)
            result += QChar(u'\0') + path.mid(common.size());
    }
    // The buffer also holds the terminating NUL.
    if (result.size() + 1 > capacity)
        throw PlatformError(ErrNo::SelectionTooLarge,
            QStringLiteral("The FileName buffer is too small to store the selected file name(s)."));
    return result;
}

namespace {

// Kept here rather than as Qt's application display name: the X11 platform appends that name to
// every window title that does not already end with it, which would change every box's title.
QString& StoredApplicationTitle()
{
    static QString title;
    return title;
}

// Room a window manager takes beside the title text on a title bar (window icon, three buttons,
// margins), in pixels at 96 dots per inch.
constexpr int TitleBarChromePixels = 160;

// A message box is at least wide enough to show its whole title on a window manager's title bar.
void MakeRoomForTitle(QMessageBox& box)
{
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const qreal scale = box.logicalDpiX() / 96.0;
    const int needed = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle())
        + qRound(TitleBarChromePixels * scale);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
            grid->columnCount());
}

} // namespace

QString ApplicationTitle()
{
    const QString& title = StoredApplicationTitle();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void SetApplicationTitle(const QString& title)
{
    StoredApplicationTitle() = title;
}

QString DisplayText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

int QtDialogs::MsgBox(const QString& text, int style, const QString& title)
{
    QMessageBox box(DialogParent());
    box.setWindowTitle(TitleOrApplication(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText(text));
    box.setIcon(IconForStyle(style));
    const QList<ButtonSpec> buttons = ButtonsForStyle(style);
    for (const ButtonSpec& b : buttons)
        box.addButton(b.button);
    box.setDefaultButton(buttons.front().button);
    MakeRoomForTitle(box);
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const ButtonSpec& b : buttons)
        if (b.button == clicked)
            return b.answer;
    // Closed without a button: the box's cancel answer, or its only answer.
    for (const ButtonSpec& b : buttons)
        if (b.answer == Answer::Cancel || b.answer == Answer::No)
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
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

QString QtDialogs::ShowOpen(const FileDialogConfig& config)
{
    QFileDialog dialog(DialogParent(), config.DialogTitle);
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

bool DesktopOpener::OpenUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void QtRandom::Randomize(double seed)
{
    seed_ = SeedFromDouble(seed);
    seeded_ = true;
}

double QtRandom::Rnd()
{
    if (!seeded_)
        Randomize(static_cast<double>(QDateTime::currentMSecsSinceEpoch()));
    // The whole generator state is the next seed, drawn from the generator itself.
    QRandomGenerator generator(seed_);
    const double value = generator.generateDouble();
    seed_ = generator.generate();
    return value;
}

QPoint ScreenPointer::CursorPos()
{
    return QCursor::pos();
}
