/*
 * Loads stylesheet skins and applies them to windows, reads and writes pointer (icon and cursor)
 * files, and draws the program's built-in artwork. ApplySkin checks that the skin file exists and
 * paints plain backgrounds. SkinFramework::LoadSkin then reads the file through ReadResourceFile,
 * validates it, and points its url() references at the skin's folder. ApplyWindow sets that sheet
 * on a window and can put back the geometry its controls had before. Pointer files go from
 * ReadResourceFile through DecodePointerFile to a QCursor, and EncodePointerFile writes the
 * single-entry form the decoder accepts.
 */
#include "shell/Appearance.h"

#include "platform/FormContext.h"
#include "platform/NarrowFs.h"
#include "platform/PlatformError.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QWidget>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads a whole regular file of at most `limit` bytes. Opening never blocks: a FIFO or device
// in place of the file is refused, not waited on.
QByteArray ReadResourceFile(const QString& path, qint64 limit, int tooLargeError, const QString& tooLargeText)
{
    // The path is mapped to its on-disk name first, then encoded to the native bytes that open()
    // takes.
    const QString onDisk = NarrowFs::Host().Resolve(path);
    const QByteArray native = QFile::encodeName(onDisk);
    // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY keeps a terminal device
    // from becoming the controlling terminal.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw PlatformError::FromErrno(errno);
    // Closes the descriptor on every way out, including each throw below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    // fstat on the open descriptor, not the path, so the checks describe the very file that is
    // read.
    if (::fstat(fd, &st) != 0)
        throw PlatformError::FromErrno(errno);
    // A folder reports EISDIR's error; any other non-regular type (FIFO, device, socket) reports a
    // path/file access error.
    if (S_ISDIR(st.st_mode))
        throw PlatformError::FromErrno(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
    // Checked before allocating, so the buffer below never exceeds `limit` bytes.
    if (st.st_size > limit)
        throw PlatformError(tooLargeError, tooLargeText);

    QByteArray data;
    data.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < data.size()) {
        // read may return fewer bytes than asked, so the loop continues until the buffer is full;
        // an interrupted call is retried.
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::FromErrno(errno);
        }
        if (n == 0)
            break; // shrank while reading: what was there is what we have
        done += n;
    }
    // Trims the buffer to the bytes actually read, in case the file grew shorter.
    data.resize(done);
    return data;
}

// Built here and thrown by callers, so every bad pointer file reports the same error.
PlatformError InvalidPicture()
{
    return PlatformError(ResourceErr::InvalidPicture, QStringLiteral("Invalid picture"));
}

PlatformError InvalidSkin()
{
    return PlatformError(ResourceErr::InvalidFileFormat, QStringLiteral("Invalid file format"));
}

// Little-endian: the bytes 0x34 0x12 give 0x1234. The caller must ensure that both bytes lie
// inside `b`.
quint16 U16(const QByteArray& b, qsizetype at)
{
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}

quint32 U32(const QByteArray& b, qsizetype at)
{
    // Two little-endian halves, low half first, so four bytes from `at` must lie inside `b`.
    return quint32(U16(b, at)) | quint32(U16(b, at + 2)) << 16;
}

// An entry's image is a PNG or a device-independent bitmap whose header agrees with the entry
// (colour rows and mask rows, hence twice the height). Qt's reader is lenient about headers.
bool PlausibleImage(const QByteArray& image, int width, int height)
{
    // The PNG signature alone is accepted; its header is not checked further.
    if (image.startsWith("\x89PNG\r\n\x1a\n"))
        return true;
    // 40 bytes is the smallest bitmap info header, which holds every field read below.
    if (image.size() < 40)
        return false;
    const quint32 headerSize = U32(image, 0);
    const qint32 w = qint32(U32(image, 4));
    const qint32 h = qint32(U32(image, 8));
    const quint16 planes = U16(image, 12);
    const quint16 bits = U16(image, 14);
    const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // For a 32×32 entry the header must say width 32 and height 64. Header sizes from 40 to 124
    // cover the known header versions.
    return headerSize >= 40 && headerSize <= 124 && w == width && h == 2 * height && planes == 1 && knownDepth;
}

// The controls a skin must not move or resize: the window's own, and those inside its frames.
std::vector<QWidget*> LayoutControls(QWidget* window)
{
    // findChildren searches every level, so only direct children of the window and children of a
    // group box are kept; top-level children are left out.
    std::vector<QWidget*> controls;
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

void SetBackground(QWidget* widget, const QColor& colour)
{
    // The Window role is shown only when the widget fills its own background, hence
    // setAutoFillBackground.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

} // namespace

// --- Skin engine ---

void SkinFramework::LoadSkin(const QString& path, const QString& iniFileName)
{
    // Only an empty ini name is accepted.
    if (!iniFileName.isEmpty())
        throw PlatformError(ResourceErr::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument"));
    const QByteArray bytes = ReadResourceFile(path, ResourceFileLimit, ResourceErr::InvalidFileFormat,
        QStringLiteral("Invalid file format"));
    // NUL bytes are refused before decoding, since they are not stylesheet text.
    if (bytes.contains('\0'))
        throw InvalidSkin();
    // hasError below reports any invalid UTF-8 sequence in the file.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw InvalidSkin();
    // Braces must pair up, or Qt would quietly drop the whole sheet.
    int depth = 0;
    // Braces inside comments are ignored. A '}' before its '{' fails at once: "a{}}" throws on the
    // second '}'.
    for (const QChar c : WithoutComments(text)) {
        if (c == u'{')
            ++depth;
        else if (c == u'}' && --depth < 0)
            throw InvalidSkin();
    }
    // An unclosed brace or a sheet of nothing but blanks is no skin.
    if (depth != 0 || text.trimmed().isEmpty())
        throw InvalidSkin();
    // styleSheet_ changes only after every check has passed, so a failed load leaves the previous
    // sheet in place. url() targets are resolved against the text before the path's last '/'.
    styleSheet_ = WithUrlsResolved(text, path.left(path.lastIndexOf(u'/')));
}

QString WithUrlsResolved(const QString& styleSheet, const QString& folder)
{
    // Group 1 is an optional quote, and \1 requires the same quote to close the target in group 2.
    static const QRegularExpression url(QString::fromLatin1(R"re(url\(\s*(["']?)([^)"']*)\1\s*\))re"));
    QString out;
    qsizetype from = 0;
    for (auto it = url.globalMatch(styleSheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString target = m.captured(2);
        // Absolute paths and Qt resources (":/...") stand as they are.
        if (!target.isEmpty() && !target.startsWith(u'/') && !target.startsWith(u':'))
            target = folder + u'/' + target;
        // The text between matches is copied as it is, and each match is rewritten with double
        // quotes.
        out += styleSheet.mid(from, m.capturedStart() - from) + QStringLiteral("url(\"%1\")").arg(target);
        from = m.capturedEnd();
    }
    // Appends whatever follows the last match, or the whole sheet when nothing matched.
    return out + styleSheet.mid(from);
}

void SkinFramework::ApplyWindow(quintptr windowHandle)
{
    // Maps the native window id back to its widget; an id with no widget is refused.
    QWidget* window = QWidget::find(WId(windowHandle));
    if (!window)
        throw PlatformError(ResourceErr::InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument"));
    // The handle is validated even when no skin is loaded, and in that case the window is left
    // unchanged.
    if (!Loaded())
        return;

    struct Placed {
        QWidget* widget;
        QRect geometry;
    };
    std::vector<Placed> placed;
    const QSize windowSize = window->size();
    // Geometries are taken before the sheet is set, because the sheet can change sizes and size
    // limits.
    if (applyOptions_ & KeepLayout)
        for (QWidget* w : LayoutControls(window))
            placed.push_back({w, w->geometry()});

    // With Switch10 off, every rule whose selector names QScrollBar is dropped.
    window->setStyleSheet(Switch10 ? styleSheet_ : WithoutScrollBarRules(styleSheet_));

    if (applyOptions_ & KeepLayout) {
        // Polishing now brings the sheet's sizes into effect before the saved geometry is put
        // back.
        window->ensurePolished();
        for (const Placed& p : placed) {
            p.widget->ensurePolished();
            // Clears any minimum or maximum the sheet set, so setGeometry is not clamped.
            p.widget->setMinimumSize(0, 0);
            p.widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            p.widget->setGeometry(p.geometry);
        }
        // The window is fixed at its pre-skin size and cannot be resized afterwards.
        window->setFixedSize(windowSize);
    }
    // WA_Hover makes Qt send hover events, so buttons and combo boxes repaint for :hover rules.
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
    // Comments are stripped first, so the result holds none.
    for (const QChar c : WithoutComments(styleSheet)) {
        rule += c;
        if (c == u'{') {
            ++depth;
        } else if (c == u'}' && depth > 0 && --depth == 0) {
            // The selector text is everything up to the rule's first '{', including any text left
            // after the previous rule; a part such as "QScrollBar::handle" also matches.
            const QString selectors = rule.left(rule.indexOf(u'{'));
            if (!selectors.contains(QLatin1String("QScrollBar")))
                kept += rule;
            rule.clear();
        }
    }
    // A trailing rule whose braces never close is kept unchanged.
    return kept + rule;
}

void ApplySkin(FormContext& form, SkinFramework& engine)
{
    const QString path = form.InstallFolder() + SkinFileName;
    const qsizetype slash = path.lastIndexOf(u'/');
    // An ordinary file only: a folder, a hidden or a system file of that name is no skin.
    if (NarrowFs::Host().Dir(path.left(slash), path.mid(slash + 1), 0).isEmpty())
        return;

    QWidget* window = form.Window();
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    // Backgrounds are set before the skin loads, so if LoadSkin throws, these colours remain.
    SetBackground(window, buttonFace);
    for (QWidget* w : window->findChildren<QWidget*>())
        if (qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QRadioButton*>(w)
            || qobject_cast<QCheckBox*>(w))
            SetBackground(w, buttonFace);

    // An empty ini name is the only one LoadSkin accepts.
    engine.LoadSkin(path, QString());
    // KeepLayout is ORed in, so any options already set are kept.
    engine.SetApplyOptions(engine.ApplyOptions() | SkinFramework::KeepLayout);
    engine.Switch5 = true;
    engine.Switch10 = true;
    // winId gives the window a native id if it has none, and ApplyWindow looks that id up again.
    engine.ApplyWindow(window->winId());
}

void ButtonHoverRule(FormContext& form)
{
    // A busy form keeps its current pointer, so hovering does not replace it.
    if (!form.IsBusy())
        form.SetMousePointer(Pointer::Custom);
}

void ResetHoverRule(FormContext& form)
{
    if (!form.IsBusy())
        form.SetMousePointer(Pointer::Default);
}

// --- Pointer files ---

PointerImage DecodePointerFile(const QByteArray& bytes)
{
    // The directory header holds reserved, type and count as three 16-bit fields, followed by one
    // 16-byte entry per image.
    constexpr qsizetype HeaderSize = 6;
    constexpr qsizetype EntrySize = 16;
    if (bytes.size() < HeaderSize || bytes.size() > ResourceFileLimit)
        throw InvalidPicture();
    const quint16 type = U16(bytes, 2);
    const quint16 count = U16(bytes, 4);
    // Type 1 is an icon and type 2 a cursor. The directory must fit in the data: a count of 3
    // needs at least 6 + 48 = 54 bytes.
    if (U16(bytes, 0) != 0 || (type != 1 && type != 2) || count == 0
        || bytes.size() < HeaderSize + EntrySize * count)
        throw InvalidPicture();

    // Every entry must lie inside the file; of those, take the one nearest the usual 32 pixels.
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = HeaderSize + EntrySize * i;
        const quint32 length = U32(bytes, at + 8);
        const quint32 offset = U32(bytes, at + 12);
        // The image must start after the directory. Length is compared with size minus offset, so
        // offset plus length cannot overflow.
        if (length == 0 || offset < quint32(HeaderSize + EntrySize * count) || offset > quint32(bytes.size())
            || length > quint32(bytes.size()) - offset)
            throw InvalidPicture();
        // A width or height byte of 0 stands for 256.
        const int width = quint8(bytes[at]) == 0 ? 256 : quint8(bytes[at]);
        const int height = quint8(bytes[at + 1]) == 0 ? 256 : quint8(bytes[at + 1]);
        if (!PlausibleImage(bytes.mid(offset, length), width, height))
            throw InvalidPicture();
        // Ties keep the earlier entry: with widths 16 and 48, both 16 away from 32, the first is
        // taken.
        const int distance = std::abs(width - 32);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }

    // Qt's icon reader takes the directory of an icon; a cursor's differs only in two fields
    // of each entry (its hotspot), so it is handed over as an icon.
    QByteArray asIcon = bytes;
    if (type == 2) {
        // Only the low byte of the type field changes, from 2 to 1.
        asIcon[2] = 1;
        for (int i = 0; i < count; ++i) {
            const qsizetype at = HeaderSize + EntrySize * i;
            asIcon[at + 4] = 1; // planes
            asIcon[at + 5] = 0;
            asIcon[at + 6] = 0; // bit count: taken from the image itself
            asIcon[at + 7] = 0;
        }
    }
    QBuffer buffer(&asIcon);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    // The reader must see as many images as the directory lists, so the index chosen above names
    // the same image.
    if (!reader.canRead() || reader.imageCount() != count || !reader.jumpToImage(best))
        throw InvalidPicture();
    QImage image = reader.read();
    if (image.isNull())
        throw InvalidPicture();

    // Icons get their centre as hotspot: (16,16) for a 32×32 image.
    QPoint hotspot(image.width() / 2, image.height() / 2);
    if (type == 2) {
        const qsizetype at = HeaderSize + EntrySize * best;
        // A cursor's hotspot comes from entry bytes 4 to 7 of the original data, clamped into the
        // image: x 40 on a 32-pixel-wide image gives 31.
        hotspot = QPoint(qBound(0, int(U16(bytes, at + 4)), image.width() - 1),
            qBound(0, int(U16(bytes, at + 6)), image.height() - 1));
    }
    return {std::move(image), hotspot};
}

QCursor LoadPointerFile(const QString& path)
{
    const QByteArray bytes = ReadResourceFile(path, ResourceFileLimit, ResourceErr::InvalidPicture,
        QStringLiteral("Invalid picture"));
    const PointerImage pointer = DecodePointerFile(bytes);
    return QCursor(QPixmap::fromImage(pointer.image), pointer.hotspot.x(), pointer.hotspot.y());
}

QByteArray EncodePointerFile(const QImage& source, QPoint hotspot, bool cursor)
{
    // Non-premultiplied, so the colour and alpha values written below are straight values.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // 256 is the largest size the one-byte fields can hold, written as 0.
    Q_ASSERT(w > 0 && h > 0 && w <= 256 && h <= 256);
    // The mask has one bit per pixel, with rows padded to four bytes: 4 bytes for width 32, 8 for
    // width 33.
    const int maskRow = ((w + 31) / 32) * 4;
    // For 32×32: 4096 pixel bytes, 128 mask bytes, and a bitmap of 40 + 4096 + 128 = 4264 bytes.
    const quint32 pixelBytes = quint32(w * h * 4);
    const quint32 maskBytes = quint32(maskRow * h);
    const quint32 dibBytes = 40 + pixelBytes + maskBytes;

    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    // Reserved 0, type 2 for a cursor or 1 for an icon, and exactly one entry.
    s << quint16(0) << quint16(cursor ? 2 : 1) << quint16(1);
    s << quint8(w == 256 ? 0 : w) << quint8(h == 256 ? 0 : h) << quint8(0) << quint8(0);
    // For an icon these fields are planes (1) and bit count (32); for a cursor they are the
    // hotspot.
    s << quint16(cursor ? hotspot.x() : 1) << quint16(cursor ? hotspot.y() : 32);
    // The image follows the 6-byte header and the single 16-byte entry, at offset 22.
    s << dibBytes << quint32(6 + 16);
    // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
    s << quint32(40) << qint32(w) << qint32(h * 2) << quint16(1) << quint16(32) << quint32(0) << pixelBytes
      << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    // Rows are written bottom-up, each pixel as blue, green, red and alpha.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            s << quint8(qBlue(row[x])) << quint8(qGreen(row[x])) << quint8(qRed(row[x])) << quint8(qAlpha(row[x]));
    }
    // A mask bit is set only for fully transparent pixels, with the leftmost pixel in each byte's
    // top bit.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray bits(maskRow, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = char(quint8(bits[x / 8]) | (0x80 >> (x % 8)));
        s.writeRawData(bits.constData(), int(bits.size()));
    }
    return out;
}

// --- Artwork ---

QImage DrawHandPointer()
{
    // A transparent fill leaves everything outside the drawn shape transparent.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    auto finger = [](qreal x, qreal y, qreal w, qreal h) {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, y, w, h), w / 2, w / 2);
        return path;
    };
    QPainterPath hand = finger(8.5, 2.0, 5, 16.5);                       // index, pointing up
    hand = hand.united(finger(13.5, 9, 4.5, 11));                       // middle
    hand = hand.united(finger(18, 10, 4.5, 10));                        // ring
    hand = hand.united(finger(22.5, 11.5, 4.5, 9));                     // little
    QPainterPath palm;
    palm.addRoundedRect(QRectF(8.5, 14, 18.5, 12.5), 4, 4);
    hand = hand.united(palm);
    QPainterPath thumb;
    thumb.moveTo(9.5, 18.5);
    thumb.lineTo(5.5, 14.5);
    thumb.cubicTo(3.0, 12.5, 0.8, 15.0, 2.8, 17.5);
    thumb.lineTo(9.5, 25.5);
    thumb.closeSubpath();
    hand = hand.united(thumb);
    QPainterPath cuff;
    cuff.addRect(QRectF(11, 25, 14, 5.5));
    // simplified merges the overlapping pieces into a single outline, so the stroke follows only
    // the outer edge.
    hand = hand.united(cuff).simplified();

    p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(hand);
    // The gaps between the curled fingers and the cuff's seam.
    p.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(13.6, 11.5), QPointF(13.6, 16.5));
    p.drawLine(QPointF(18.1, 12.5), QPointF(18.1, 16.5));
    p.drawLine(QPointF(22.6, 13.5), QPointF(22.6, 17.0));
    p.drawLine(QPointF(11.5, 26.0), QPointF(24.5, 26.0));
    return image;
}

QImage DrawDragPointer()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen outline(Qt::black, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);

    // A list row held at the hotspot, with the two ways it can travel.
    QPainterPath arrows;
    // Two closed arrow shapes, one pointing up and one pointing down, drawn as one path.
    arrows.moveTo(16, 1.5);
    arrows.lineTo(22.5, 8.5);
    arrows.lineTo(18.5, 8.5);
    arrows.lineTo(18.5, 11.5);
    arrows.lineTo(13.5, 11.5);
    arrows.lineTo(13.5, 8.5);
    arrows.lineTo(9.5, 8.5);
    arrows.closeSubpath();
    arrows.moveTo(16, 30.5);
    arrows.lineTo(22.5, 23.5);
    arrows.lineTo(18.5, 23.5);
    arrows.lineTo(18.5, 20.5);
    arrows.lineTo(13.5, 20.5);
    arrows.lineTo(13.5, 23.5);
    arrows.lineTo(9.5, 23.5);
    arrows.closeSubpath();
    p.setPen(outline);
    p.setBrush(Qt::white);
    p.drawPath(arrows);

    p.setBrush(QColor(0x2f, 0x6f, 0x9f));
    // The row bar spans y 13.5 to 18.5, centred on y 16, between the two arrows.
    p.drawRoundedRect(QRectF(3.5, 13.5, 25, 5), 1.5, 1.5);
    p.setPen(QPen(Qt::white, 1.0));
    p.drawLine(QPointF(6.5, 16), QPointF(25.5, 16));
    return image;
}

QImage DrawSkinArrow()
{
    QImage image(12, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2f, 0x6f, 0x9f), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2, 2), QPointF(6, 6), QPointF(10, 2)}));
    return image;
}

QImage DrawAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing uses 64-unit coordinates at every size: size 16 scales by 0.25.
    p.scale(size / 64.0, size / 64.0);

    // Tile: a deep teal rounded square.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x2b, 0x8a, 0x8f));
    tile.setColorAt(1, QColor(0x17, 0x4f, 0x6e));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 13, 13);

    // A fern frond that doubles as a quill: a curved stem with leaflets shrinking to the tip.
    const QPointF start(15, 52), control(22, 20), end(52, 11);
    // A point on the quadratic Bézier through start, control and end; tangent below is its
    // derivative.
    auto at = [&](qreal t) {
        const qreal u = 1 - t;
        return u * u * start + 2 * u * t * control + t * t * end;
    };
    auto tangent = [&](qreal t) { return 2 * (1 - t) * (control - start) + 2 * t * (end - control); };

    p.setBrush(QColor(0xf4, 0xfb, 0xf8));
    for (int i = 0; i < 9; ++i) {
        // t runs from 0.2 to 0.92 in nine steps, and leaflet length falls from 15 to 15 − 8 × 1.3
        // = 4.6.
        const qreal t = 0.2 + i * 0.09;
        const QPointF c = at(t);
        const QPointF d = tangent(t);
        const qreal angle = std::atan2(d.y(), d.x()) * 180 / M_PI;
        const qreal length = 15 - i * 1.3;
        for (int side : {-1, 1}) {
            p.save();
            p.translate(c);
            // Each pair of leaflets sits at ±58° to the stem's direction at that point.
            p.rotate(angle + side * 58);
            p.drawEllipse(QRectF(0, -2.4, length, 4.8));
            p.restore();
        }
    }
    // The stem is drawn after the leaflets, so it lies on top of them.
    QPainterPath stem;
    stem.moveTo(start);
    stem.quadTo(control, end);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(stem);

    // The nib at the foot of the stem.
    QPainterPath nib;
    nib.moveTo(start + QPointF(-6, 6));
    nib.lineTo(start + QPointF(3.5, 1.5));
    nib.lineTo(start + QPointF(-1.5, -3.5));
    nib.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xc1, 0x4e));
    p.drawPath(nib);
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    // One pixmap per size, so QIcon can choose the nearest size for each use.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    return icon;
}
