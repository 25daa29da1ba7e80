/*
 * Loads a skin file as a Qt style sheet and applies it to one window. LoadSkin reads the file
 * under a size limit, refuses NUL bytes, bad UTF-8, unpaired braces or blank text, and stores the
 * sheet with relative url(...) targets made absolute against the skin's folder. ApplyWindow sets
 * the stored sheet on the window found by its handle, dropping QScrollBar rules unless Switch10 is
 * on; with KeepLayout it restores the recorded control geometries and the window's size and limits
 * afterwards. ApplySkin runs the whole sequence, and LoadSkin must come before ApplyWindow or
 * nothing is styled.
 */
#include "ui/Skin.h"

#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "ui/ResourceFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QRadioButton>
#include <QStringDecoder>
#include <QWidget>

#include <vector>

namespace quillfern {

namespace {

PlatformError InvalidSkin()
{
    return PlatformError(ResourceErr::InvalidFileFormat, QStringLiteral("Invalid file format"));
}

// The controls a skin must not move or resize: the window's own, and those inside its frames.
std::vector<QWidget*> LayoutControls(QWidget* window)
{
    std::vector<QWidget*> controls;
    // Child windows are skipped, and only direct children of the window or of a QGroupBox are
    // taken, so a control nested deeper is not recorded.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QWidget* parent = w->parentWidget();
        if (!w->isWindow() && (parent == window || qobject_cast<QGroupBox*>(parent)))
            controls.push_back(w);
    }
    return controls;
}

QString WithoutComments(const QString& sheet)
{
    QString kept;
    for (qsizetype i = 0; i < sheet.size(); ++i) {
        if (sheet[i] == u'/' && i + 1 < sheet.size() && sheet[i + 1] == u'*') {
            const qsizetype end = sheet.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? sheet.size() : end + 1;
            continue;
        }
        kept += sheet[i];
    }
    return kept;
}

bool IsSheetSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// The url(...) reference that begins at `at`: "url(", spaces, an optional quote, the target (no
// bracket or quote in it), the same quote again, spaces, ")". Gives the index just past it and
// its target, or -1 when the text there is no such reference.
qsizetype UrlReferenceAt(const QString& sheet, qsizetype at, QString& target)
{
    const qsizetype size = sheet.size();
    // `at` points at "url(", so the scan starts four characters on.
    qsizetype i = at + 4;
    while (i < size && IsSheetSpace(sheet[i]))
        ++i;
    QChar quote;
    if (i < size && (sheet[i] == u'"' || sheet[i] == u'\''))
        quote = sheet[i++];
    const qsizetype begin = i;
    while (i < size && sheet[i] != u')' && sheet[i] != u'"' && sheet[i] != u'\'')
        ++i;
    const qsizetype end = i;
    if (!quote.isNull()) {
        // A quoted target must close with the same quote, so url("a.png') gives -1 while
        // url('a.png') gives target a.png.
        if (i == size || sheet[i] != quote)
            return -1;
        ++i;
    }
    while (i < size && IsSheetSpace(sheet[i]))
        ++i;
    if (i == size || sheet[i] != u')')
        return -1;
    target = sheet.mid(begin, end - begin);
    return i + 1;
}

void SetBackground(QWidget* widget, const QColor& colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    // Without auto-fill the palette's Window colour would not be painted behind the widget.
    widget->setAutoFillBackground(true);
}

} // namespace

void SkinFramework::LoadSkin(const QString& path)
{
    const QByteArray bytes = ReadResourceFile(path, ResourceFileLimit, ResourceErr::InvalidFileFormat,
        QStringLiteral("Invalid file format"));
    if (bytes.contains('\0'))
        throw InvalidSkin();
    // Stateless makes a multi-byte sequence cut off at the end of the file count as an error
    // instead of being held back for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw InvalidSkin();
    // Braces must pair up, or Qt would quietly drop the whole sheet.
    int depth = 0;
    // Comments are stripped first so braces inside them do not count; "a{}}" throws at the third
    // brace.
    for (const QChar c : WithoutComments(text)) {
        if (c == u'{')
            ++depth;
        else if (c == u'}' && --depth < 0)
            throw InvalidSkin();
    }
    if (depth != 0 || text.trimmed().isEmpty())
        throw InvalidSkin();
    // The folder is everything before the last '/', so "/opt/x/o.cjs" resolves against "/opt/x".
    styleSheet_ = WithUrlsResolved(text, path.left(path.lastIndexOf(u'/')));
}

QString WithUrlsResolved(const QString& styleSheet, const QString& folder)
{
    const QLatin1String opening("url(");
    QString out;
    qsizetype from = 0;
    for (qsizetype at = styleSheet.indexOf(opening); at >= 0;) {
        QString target;
        const qsizetype end = UrlReferenceAt(styleSheet, at, target);
        if (end < 0) {
            // A malformed reference stays in the copied text, and the search resumes one character
            // later.
            at = styleSheet.indexOf(opening, at + 1);
            continue;
        }
        // Absolute paths and Qt resources (":/...") stand as they are.
        if (!target.isEmpty() && !target.startsWith(u'/') && !target.startsWith(u':'))
            target = folder + u'/' + target;
        out += QStringView(styleSheet).mid(from, at - from);
        // Each reference is rewritten with double quotes; url(img/a.png) with folder /s becomes
        // url("/s/img/a.png").
        out += QStringLiteral("url(\"") + target + QStringLiteral("\")");
        from = end;
        at = styleSheet.indexOf(opening, end);
    }
    return out + QStringView(styleSheet).mid(from);
}

void SkinFramework::ApplyWindow(quintptr windowHandle)
{
    // A handle that belongs to no widget of this program gives null here.
    QWidget* window = QWidget::find(WId(windowHandle));
    if (!window)
        throw PlatformError(ResourceErr::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument"));
    if (!Loaded())
        return;

    struct Placed {
        QWidget* widget;
        QRect geometry;
    };
    std::vector<Placed> placed;
    const QSize windowSize = window->size();
    const QSize windowMinimum = window->minimumSize();
    const QSize windowMaximum = window->maximumSize();
    // Geometries are recorded before the sheet is set, because the sheet may change sizes and
    // positions.
    if (applyOptions_ & KeepLayout)
        for (QWidget* w : LayoutControls(window))
            placed.push_back({w, w->geometry()});

    window->setStyleSheet(Switch10 ? styleSheet_ : WithoutScrollBarRules(styleSheet_));

    if (applyOptions_ & KeepLayout) {
        // Polishing now makes the sheet take effect before the geometries are restored, so a later
        // polish does not undo them.
        window->ensurePolished();
        for (const Placed& p : placed) {
            p.widget->ensurePolished();
            // The limits are cleared so that a sheet's min- or max-size rules cannot clamp the
            // restored geometry.
            p.widget->setMinimumSize(0, 0);
            p.widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            p.widget->setGeometry(p.geometry);
        }
        // The window keeps its size and the limits it had: a skin does not make it resizable, nor
        // fix one that is.
        window->setMinimumSize(windowMinimum);
        window->setMaximumSize(windowMaximum);
        window->resize(windowSize);
    }
    if (Switch5)
        for (QWidget* w : window->findChildren<QWidget*>())
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w))
                w->setAttribute(Qt::WA_Hover, true);
}

QString WithoutScrollBarRules(const QString& styleSheet)
{
    QString kept;
    QString rule;
    int depth = 0;
    for (const QChar c : WithoutComments(styleSheet)) {
        rule += c;
        if (c == u'{') {
            ++depth;
        } else if (c == u'}' && depth > 0 && --depth == 0) {
            // Only the text before the first '{' is checked, so "QScrollBar{a}QLabel{b}" keeps
            // "QLabel{b}".
            const QString selectors = rule.left(rule.indexOf(u'{'));
            if (!selectors.contains(QLatin1String("QScrollBar")))
                kept += rule;
            rule.clear();
        }
    }
    // An unfinished trailing rule is kept as it is.
    return kept + rule;
}

void ApplySkin(QWidget* window, const QString& installFolder, SkinFramework& engine)
{
    const QString path = installFolder + SkinFileName;
    const qsizetype slash = path.lastIndexOf(u'/');
    // An ordinary file only: a folder, a hidden or a system file of that name is no skin.
    if (NarrowFs::Host().Dir(path.left(slash), path.mid(slash + 1), 0).isEmpty())
        return;

    // Backgrounds are set before LoadSkin, so they stay even when loading throws.
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    SetBackground(window, buttonFace);
    for (QWidget* w : window->findChildren<QWidget*>())
        if (qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QRadioButton*>(w)
            || qobject_cast<QCheckBox*>(w))
            SetBackground(w, buttonFace);

    engine.LoadSkin(path);
    // KeepLayout is ORed in so the engine's other option bits are kept.
    engine.SetApplyOptions(engine.ApplyOptions() | SkinFramework::KeepLayout);
    engine.Switch5 = true;
    engine.Switch10 = true;
    engine.ApplyWindow(window->winId());
}

} // namespace quillfern
