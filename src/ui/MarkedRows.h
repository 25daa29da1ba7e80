#pragma once

#include "core/run/ConflictCheck.h"

#include <QHeaderView>
#include <QLocale>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace quillfern {

// Draws a list's rows with their marks: a conflict in red after a warning sign with its reason in
// the tooltip, an unchanged name dimmed. Every row's tooltip holds its full path, since the row shows it elided
// in the middle.
class MarkedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The mark of a row (0-based), or none while it is not known.
    using MarkOf = std::function<std::optional<RowMark>(int row)>;

    explicit MarkedRowDelegate(MarkOf markOf, QObject* parent = nullptr);

    static QColor ConflictText();
    static QColor ConflictBackground();
    static QColor DimmedText();

    // The tooltip of a row: its full path, then the reason of its mark, then the list's own hint.
    static QString ToolTip(const QString& path, std::optional<RowMark> mark, const QString& hint = {});
    // The text a row shows: a conflict carries a sign before it, so that it is told apart by more
    // than its colour. The entry itself is left as it is.
    static QString ShownText(const QString& text, std::optional<RowMark> mark);
    static const QString& ConflictSign();

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    MarkOf markOf_;
};

// A header that draws a line of text (the counts) in its empty part, from the last column's
// title to its right end, and repeats it as its tooltip.
class CountsHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CountsHeader(QWidget* parent = nullptr);
    void SetCounts(const QString& text);
    const QString& Counts() const { return counts_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString counts_;
};

// A count as the user's locale writes it, digits grouped ("100,000", "100.000"); the C locale,
// which leaves them ungrouped by default, groups them too.
QString GroupedNumber(qint64 n, QLocale locale = QLocale());

// The preview's counts, "14 change · 1 conflict · 5 unchanged" with grouped digits, leaving out
// zero counts; "" for an empty list.
QString CountsLine(const ConflictReport& report, const QLocale& locale = QLocale());

// The text a view shows for a row of `text` in a column `width` pixels wide under `font`:
// elided in the middle, so that the name at the end stays visible.
QString ElidedRowText(const QString& text, const QFont& font, int width);

} // namespace quillfern
