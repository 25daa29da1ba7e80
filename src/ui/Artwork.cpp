#include "ui/Artwork.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <system_error>

namespace quillfern {

namespace {

// A transparent picture with an antialiased painter on it; Finish() ends the painting and hands
// the picture over.
struct Canvas {
    Canvas(int width, int height) : image(width, height, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(Qt::transparent);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
    }
    QImage Finish()
    {
        painter.end();
        return image;
    }

    QImage image;
    QPainter painter;
};

} // namespace

QImage DrawHandPointer()
{
    Canvas canvas(32, 32);
    QPainter& p = canvas.painter;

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
    return canvas.Finish();
}

QImage DrawDragPointer()
{
    Canvas canvas(32, 32);
    QPainter& p = canvas.painter;
    const QPen outline(Qt::black, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);

    // A list row held at the hotspot, with the two ways it can travel.
    QPainterPath arrows;
    // One arrow, its tip at `tip` and its shaft running `toward` (+1 down, -1 up) from it.
    auto addArrow = [&arrows](double tip, double toward) {
        arrows.moveTo(16, tip);
        arrows.lineTo(22.5, tip + 7 * toward);
        arrows.lineTo(18.5, tip + 7 * toward);
        arrows.lineTo(18.5, tip + 10 * toward);
        arrows.lineTo(13.5, tip + 10 * toward);
        arrows.lineTo(13.5, tip + 7 * toward);
        arrows.lineTo(9.5, tip + 7 * toward);
        arrows.closeSubpath();
    };
    addArrow(1.5, +1);
    addArrow(30.5, -1);
    p.setPen(outline);
    p.setBrush(Qt::white);
    p.drawPath(arrows);

    p.setBrush(QColor(0x2f, 0x6f, 0x9f));
    p.drawRoundedRect(QRectF(3.5, 13.5, 25, 5), 1.5, 1.5);
    p.setPen(QPen(Qt::white, 1.0));
    p.drawLine(QPointF(6.5, 16), QPointF(25.5, 16));
    return canvas.Finish();
}

QImage DrawSkinArrow()
{
    Canvas canvas(12, 8);
    QPainter& p = canvas.painter;
    p.setPen(QPen(QColor(0x2f, 0x6f, 0x9f), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2, 2), QPointF(6, 6), QPointF(10, 2)}));
    return canvas.Finish();
}

QImage DrawAppIcon(int size)
{
    Canvas canvas(size, size);
    QPainter& p = canvas.painter;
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
    auto at = [&](qreal t) {
        const qreal u = 1 - t;
        return u * u * start + 2 * u * t * control + t * t * end;
    };
    auto tangent = [&](qreal t) { return 2 * (1 - t) * (control - start) + 2 * t * (end - control); };

    p.setBrush(QColor(0xf4, 0xfb, 0xf8));
    for (int i = 0; i < 9; ++i) {
        const qreal t = 0.2 + i * 0.09;
        const QPointF c = at(t);
        const QPointF d = tangent(t);
        const qreal angle = std::atan2(d.y(), d.x()) * 180 / M_PI;
        const qreal length = 15 - i * 1.3;
        for (int side : {-1, 1}) {
            p.save();
            p.translate(c);
            p.rotate(angle + side * 58);
            p.drawEllipse(QRectF(0, -2.4, length, 4.8));
            p.restore();
        }
    }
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
    return canvas.Finish();
}

namespace {

// The window's icon; the desktop entry's icons (up to 256) serve the launchers. An X11 window
// manager is handed every size when the window is made, and a 256-pixel one would cost start-up
// more than all the others together.
constexpr int AppIconSizes[] = {16, 24, 32, 48, 64, 128};
// Larger requests get this size, as an icon is never drawn bigger than asked but may be smaller.
constexpr int LargestAppIcon = 256;

// The sizes drawn ahead by DrawAppIconAhead, for every engine to take.
std::mutex aheadLock;
std::shared_future<std::map<int, QImage>> drawnAhead;

QImage DrawnAhead(int side)
{
    std::shared_future<std::map<int, QImage>> drawn;
    {
        const std::lock_guard<std::mutex> guard(aheadLock);
        drawn = drawnAhead;
    }
    if (!drawn.valid())
        return QImage();
    const auto it = drawn.get().find(side);
    return it == drawn.get().end() ? QImage() : it->second;
}

// Draws each size the first time it is asked for: most platforms want one or two sizes, or none
// before the window is shown.
class AppIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min({size.width(), size.height(), LargestAppIcon});
        if (side <= 0)
            return QPixmap();
        QImage& image = drawn_[side];
        if (image.isNull())
            image = DrawnAhead(side);
        if (image.isNull())
            image = DrawAppIcon(side);
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::max(0, std::min({size.width(), size.height(), LargestAppIcon}));
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : AppIconSizes)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine* clone() const override { return new AppIconEngine(*this); }
    QString key() const override { return QStringLiteral("QuillfernAppIcon"); }

private:
    std::map<int, QImage> drawn_;
};

} // namespace

void DrawAppIconAhead()
{
    const std::lock_guard<std::mutex> guard(aheadLock);
    if (drawnAhead.valid())
        return;
    try {
        // Painting on a QImage needs no window system, so any thread may do it.
        drawnAhead = std::async(std::launch::async, [] {
            std::map<int, QImage> drawn;
            for (int side : AppIconSizes)
                drawn.emplace(side, DrawAppIcon(side));
            return drawn;
        }).share();
    } catch (const std::system_error&) {
        // No thread to spare: each size is drawn when asked for.
    }
}

void WaitForAppIconAhead()
{
    std::shared_future<std::map<int, QImage>> drawn;
    {
        const std::lock_guard<std::mutex> guard(aheadLock);
        drawn = drawnAhead;
    }
    if (drawn.valid())
        drawn.wait();
}

QIcon AppIcon()
{
    // One engine for the application and the window, so a size is drawn once for both.
    static const QIcon icon(new AppIconEngine);
    return icon;
}

} // namespace quillfern
