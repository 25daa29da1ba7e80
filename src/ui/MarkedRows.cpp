/*
 * Paints list rows by their mark and writes the counts line above them. MarkedRowDelegate asks its
 * MarkOf callback for a row's mark both while styling and while answering tooltips, so both follow
 * whatever the callback reports. CountsHeader keeps one text and paints it after the header's own
 * sections; the free functions build that text and a row's elided text.
 */
#include "ui/MarkedRows.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace quillfern {

MarkedRowDelegate::MarkedRowDelegate(MarkOf markOf, QObject* parent)
    : QStyledItemDelegate(parent), markOf_(std::move(markOf))
{
}

QColor MarkedRowDelegate::ConflictText()
{
    return QColor(0xa0, 0x00, 0x00);
}

QColor MarkedRowDelegate::ConflictBackground()
{
    return QColor(0xff, 0xd6, 0xd6);
}

QColor MarkedRowDelegate::DimmedText()
{
    // Grey that still reads at 7:1 on white.
    return QColor(0x59, 0x59, 0x59);
}

QString MarkedRowDelegate::ToolTip(const QString& path, std::optional<RowMark> mark, const QString& hint)
{
    const QString reason = mark ? MarkReason(*mark) : QString();
    // Parts join with '\n' and empty ones drop out: path "a/b.txt", no mark and hint "Drop files
    // here" give "a/b.txt\nDrop files here".
    QString text = reason.isEmpty() ? path : path + u'\n' + reason;
    if (!hint.isEmpty())
        text += u'\n' + hint;
    return text;
}

const QString& MarkedRowDelegate::ConflictSign()
{
    static const QString sign = QStringLiteral("\u26a0 ");
    return sign;
}

QString MarkedRowDelegate::ShownText(const QString& text, std::optional<RowMark> mark)
{
    return mark && IsConflict(*mark) ? ConflictSign() + text : text;
}

void MarkedRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base call fills text and palette from the model first; the mark only alters this option,
    // so the model's data never carries the sign or the colours.
    QStyledItemDelegate::initStyleOption(option, index);
    const std::optional<RowMark> mark = markOf_ ? markOf_(index.row()) : std::nullopt;
    if (!mark)
        return;
    if (IsConflict(*mark)) {
        option->text = ShownText(option->text, mark);
        option->backgroundBrush = ConflictBackground();
        option->palette.setColor(QPalette::Text, ConflictText());
        // Highlight and highlighted text take the conflict pair reversed, so a selected conflict
        // row keeps the conflict colours instead of the system selection colours.
        option->palette.setColor(QPalette::HighlightedText, ConflictBackground());
        option->palette.setColor(QPalette::Highlight, ConflictText());
    } else if (*mark == RowMark::Unchanged || *mark == RowMark::Done) {
        // Done rows are dimmed like Unchanged ones; any other mark keeps the default look.
        option->palette.setColor(QPalette::Text, DimmedText());
    }
}

bool MarkedRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    if (event && view && index.isValid() && event->type() == QEvent::ToolTip) {
        const std::optional<RowMark> mark = markOf_ ? markOf_(index.row()) : std::nullopt;
        // The view's own tooltip becomes the last line; returning true keeps the base delegate
        // from showing its tooltip instead.
        QToolTip::showText(event->globalPos(), ToolTip(index.data(Qt::DisplayRole).toString(), mark, view->toolTip()), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

CountsHeader::CountsHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void CountsHeader::SetCounts(const QString& text)
{
    if (text == counts_)
        return;
    counts_ = text;
    setToolTip(text);
    viewport()->update();
}

void CountsHeader::paintEvent(QPaintEvent* event)
{
    // Sections are painted first so the counts text lands on top of the header's empty part.
    QHeaderView::paintEvent(event);
    if (counts_.isEmpty() || count() == 0)
        return;
    // Right of the last column's title, to the header's right end: the part nothing else uses.
    const int last = logicalIndex(count() - 1);
    const QString title = model() ? model()->headerData(last, orientation(), Qt::DisplayRole).toString() : QString();
    // Left-aligned titles start 6 pixels into the section; otherwise the title is taken as
    // centred. Example: section at 0, 200 wide, title 80 wide, centred, ends at 140, so the room
    // starts at 152 and, in a 400-pixel viewport, is 242 wide.
    const int titleRight = defaultAlignment() & Qt::AlignLeft
        ? sectionViewportPosition(last) + 6 + fontMetrics().horizontalAdvance(title)
        : sectionViewportPosition(last) + (sectionSize(last) + fontMetrics().horizontalAdvance(title)) / 2;
    const int left = titleRight + 12;
    const QRect room(left, 0, viewport()->width() - left - 6, viewport()->height());
    if (room.width() <= 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(room, Qt::AlignVCenter | Qt::AlignRight,
        fontMetrics().elidedText(counts_, Qt::ElideRight, room.width()));
}

QString GroupedNumber(qint64 n, QLocale locale)
{
    // The locale arrives by value, so clearing OmitGroupSeparator leaves the caller's copy
    // untouched; 100000 then reads "100,000" even in the C locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(n);
}

QString CountsLine(const ConflictReport& report, const QLocale& locale)
{
    // Emptiness is judged by the mark list, not by the totals.
    if (report.marks.empty())
        return {};
    QStringList parts;
    if (report.changes > 0)
        parts << GroupedNumber(report.changes, locale) + QStringLiteral(" change");
    if (report.conflicts > 0)
        parts << GroupedNumber(report.conflicts, locale) + (report.conflicts == 1 ? QStringLiteral(" conflict") : QStringLiteral(" conflicts"));
    if (report.done > 0)
        parts << GroupedNumber(report.done, locale) + QStringLiteral(" done");
    if (report.unchanged > 0)
        parts << GroupedNumber(report.unchanged, locale) + QStringLiteral(" unchanged");
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString ElidedRowText(const QString& text, const QFont& font, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width);
}

} // namespace quillfern
