#include "platform/ListView.h"

#include "platform/PlatformError.h"
#include "platform/Twips.h"

#include <QAbstractListModel>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void ThrowIndexOutOfBounds()
{
    throw PlatformError(ErrNo::IndexOutOfBounds, QStringLiteral("Index out of bounds"));
}

// Windows-style button bits: 1 left, 2 right, 4 middle.
int ButtonBits(Qt::MouseButtons buttons)
{
    int bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= 1;
    if (buttons & Qt::RightButton)
        bits |= 2;
    if (buttons & Qt::MiddleButton)
        bits |= 4;
    return bits;
}

} // namespace

// Rows live in a chunked text arena: a row whose characters all fit Latin-1 takes one byte a
// character, any other row two. A row record is 12 bytes, so a million 60-character paths cost
// about 72 MB, where a vector of QString would cost about three times that. Chunks never move,
// so growing the list never copies what it already holds.
//
// The view is told of appended rows in batches: rowCount() is what the view has been told,
// Count() is the truth. A queued flush (or any operation that needs the view to agree) closes
// the gap, so per-row insert notifications never run at scale.
class ListViewModel : public QAbstractListModel {
public:
    explicit ListViewModel(QAbstractItemView* view) : view_(view) {}

    // --- the view's side ---------------------------------------------------------------
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : shownRows_;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= shownRows_ || index.column() != 0)
            return {};
        return TextAt(static_cast<std::size_t>(index.row()));
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
            return {};
        return headers_.at(section);
    }

    // Our own drag and drop handling; the model offers nothing to drag.
    Qt::DropActions supportedDragActions() const override { return Qt::IgnoreAction; }

    // --- the items' side ---------------------------------------------------------------
    int Count() const { return static_cast<int>(rows_.size()); }

    QString TextAt(std::size_t row) const
    {
        const Row& r = rows_[row];
        const char* p = chunks_[r.chunk].data.get() + r.offset;
        const qsizetype n = r.Length();
        if (!r.Wide())
            return QString::fromLatin1(p, n);
        QString s(n, Qt::Uninitialized);
        std::memcpy(s.data(), p, static_cast<std::size_t>(n) * sizeof(char16_t));
        return s;
    }

    int Append(const QString& text)
    {
        if (rows_.size() >= static_cast<std::size_t>(INT32_MAX))
            throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
        rows_.push_back(Store(text));
        if (!flushQueued_) {
            flushQueued_ = true;
            QMetaObject::invokeMethod(
                this, [this] { flushQueued_ = false; Flush(); }, Qt::QueuedConnection);
        }
        return Count();
    }

    void SetText(int row, const QString& text)
    {
        Flush();
        Discard(rows_[static_cast<std::size_t>(row)]);
        rows_[static_cast<std::size_t>(row)] = Store(text);
        const QModelIndex i = index(row);
        emit dataChanged(i, i, {Qt::DisplayRole});
        CompactIfWasteful();
    }

    void Remove(int row)
    {
        Flush();
        beginRemoveRows({}, row, row);
        Discard(rows_[static_cast<std::size_t>(row)]);
        rows_.erase(rows_.begin() + row);
        shownRows_ = Count();
        endRemoveRows();
        CompactIfWasteful();
    }

    void Clear()
    {
        beginResetModel();
        rows_.clear();
        rows_.shrink_to_fit();
        chunks_.clear();
        garbage_ = 0;
        stored_ = 0;
        shownRows_ = 0;
        endResetModel();
    }

    // Tells the view of the rows appended since it last heard.
    void Flush()
    {
        if (shownRows_ == Count())
            return;
        beginInsertRows({}, shownRows_, Count() - 1);
        shownRows_ = Count();
        endInsertRows();
    }

    void AddHeader(const QString& text)
    {
        // The list has one column; further headers are kept but have nothing to head.
        headers_.append(text);
        if (headers_.size() == 1)
            emit headerDataChanged(Qt::Horizontal, 0, 0);
    }
    const QStringList& Headers() const { return headers_; }

    QAbstractItemView* View() const { return view_; }

private:
    struct Row {
        std::uint32_t chunk;
        std::uint32_t offset;
        std::uint32_t lengthAndWide; // bit 31: two bytes a character

        qsizetype Length() const { return lengthAndWide & 0x7fffffffu; }
        bool Wide() const { return (lengthAndWide & 0x80000000u) != 0; }
        std::size_t Bytes() const { return static_cast<std::size_t>(Length()) * (Wide() ? 2 : 1); }
    };
    static_assert(sizeof(Row) == 12);

    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    static constexpr std::size_t kChunkBytes = 1u << 20;

    Row Store(const QString& text)
    {
        const qsizetype n = text.size();
        if (n > 0x7fffffff)
            throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
        const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
        const std::size_t count = static_cast<std::size_t>(n);
        // One pass narrows and notices a character beyond Latin-1; such a row is then written
        // again, two bytes a character.
        char* dst = Reserve(count, false);
        char16_t seen = 0;
        for (std::size_t i = 0; i < count; ++i) {
            seen |= src[i];
            dst[i] = static_cast<char>(src[i]);
        }
        const bool wide = seen > 0xff;
        const std::size_t bytes = wide ? count * 2 : count;
        if (wide) {
            dst = Reserve(bytes, true);
            std::memcpy(dst, src, bytes);
        }
        Chunk& c = chunks_.back();
        Row r;
        r.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
        r.offset = static_cast<std::uint32_t>(dst - c.data.get());
        r.lengthAndWide = static_cast<std::uint32_t>(n) | (wide ? 0x80000000u : 0u);
        c.used = r.offset + bytes;
        stored_ += bytes;
        return r;
    }

    // Room for `bytes` at the end of the last chunk (even-aligned for two-byte rows).
    char* Reserve(std::size_t bytes, bool wide)
    {
        if (!chunks_.empty()) {
            Chunk& c = chunks_.back();
            const std::size_t at = wide ? (c.used + 1) & ~std::size_t{1} : c.used;
            if (at + bytes <= c.capacity)
                return c.data.get() + at;
        }
        if (chunks_.size() >= UINT32_MAX)
            throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
        Chunk c;
        c.capacity = std::max(kChunkBytes, 2 * bytes); // room for a row's wide form too
        c.data.reset(new char[c.capacity]);
        chunks_.push_back(std::move(c));
        return chunks_.back().data.get();
    }

    void Discard(const Row& r) { garbage_ += r.Bytes(); }

    // Rewrites the arena in row order once more than half of it is dead text.
    void CompactIfWasteful()
    {
        if (garbage_ <= stored_ / 2 || garbage_ < kChunkBytes)
            return;
        std::vector<Chunk> old;
        old.swap(chunks_);
        stored_ = 0;
        garbage_ = 0;
        for (Row& r : rows_) {
            const Chunk& from = old[r.chunk];
            const std::size_t bytes = r.Bytes();
            char* dst = Reserve(bytes, r.Wide());
            std::memcpy(dst, from.data.get() + r.offset, bytes);
            Chunk& c = chunks_.back();
            r.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
            r.offset = static_cast<std::uint32_t>(dst - c.data.get());
            c.used = r.offset + bytes;
            stored_ += bytes;
        }
    }

    QAbstractItemView* view_;
    std::vector<Row> rows_;
    std::vector<Chunk> chunks_;
    std::size_t stored_ = 0;  // bytes written into the arena, dead ones included
    std::size_t garbage_ = 0; // bytes of removed or overwritten texts
    int shownRows_ = 0;       // rows the view has been told of
    bool flushQueued_ = false;
    QStringList headers_;
};

// --- ListItemCollection ---------------------------------------------------------------------

namespace {
void CheckPosition(const ListViewModel& model, int index)
{
    if (index < 1 || index > model.Count())
        ThrowIndexOutOfBounds();
}
} // namespace

int ListItemCollection::Add(const QString& text)
{
    return model_.Append(text);
}

int ListItemCollection::Count() const
{
    return model_.Count();
}

QString ListItemCollection::Text(int index) const
{
    CheckPosition(model_, index);
    return model_.TextAt(static_cast<std::size_t>(index - 1));
}

void ListItemCollection::SetText(int index, const QString& text)
{
    CheckPosition(model_, index);
    model_.SetText(index - 1, text);
}

void ListItemCollection::Remove(int index)
{
    CheckPosition(model_, index);
    auto* view = static_cast<ListView*>(model_.View());
    const int selected = view->SelectedItem();
    model_.Remove(index - 1);
    // Qt's single-selection view selects a neighbour when the selected row goes; the list
    // only ever selects what the user or a handler chose.
    const int expected = selected == index ? 0 : selected > index ? selected - 1 : selected;
    if (view->SelectedItem() != expected) {
        if (expected == 0)
            view->selectionModel()->clearSelection();
        else
            view->SetSelected(expected);
    }
}

void ListItemCollection::Clear()
{
    model_.Clear();
}

// --- ListView --------------------------------------------------------------------------------

ListView::ListView(QWidget* parent)
    : QTreeView(parent), model_(std::make_unique<ListViewModel>(this)), items_(*model_)
{
    setModel(model_.get());
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setSectionsMovable(false);
    setHeaderHidden(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

ListView::~ListView()
{
    // The view must let go of the model before the model goes.
    setModel(nullptr);
}

int ListView::SelectedItem() const
{
    model_->Flush();
    const QItemSelectionModel* sm = selectionModel();
    if (!sm)
        return 0;
    const QItemSelection selection = sm->selection();
    for (const QItemSelectionRange& range : selection) {
        if (range.isValid())
            return range.top() + 1;
    }
    return 0;
}

void ListView::SetSelected(int index)
{
    CheckPosition(*model_, index);
    model_->Flush();
    // Selecting never scrolls; that is EnsureVisible's job.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(
        model_->index(index - 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setAutoScroll(scrolls);
}

int ListView::HitTest(int x, int y) const
{
    model_->Flush();
    if (!viewport()->rect().contains(x, y))
        return 0;
    const QModelIndex i = indexAt(QPoint(x, y));
    return i.isValid() ? i.row() + 1 : 0;
}

QModelIndex ListView::indexAt(const QPoint& point) const
{
    // Whole rows answer: a point right of the column still hits the row it is level with.
    const int left = columnViewportPosition(0);
    const int right = left + std::max(columnWidth(0), 1) - 1;
    return QTreeView::indexAt(QPoint(std::clamp(point.x(), left, right), point.y()));
}

void ListView::EnsureVisible(int index)
{
    CheckPosition(*model_, index);
    model_->Flush();
    scrollTo(model_->index(index - 1), QAbstractItemView::EnsureVisible);
}

void ListView::AddColumnHeader(const QString& text)
{
    model_->AddHeader(text);
    setHeaderHidden(false);
}

int ListView::ColumnHeaderCount() const
{
    return static_cast<int>(model_->Headers().size());
}

QString ListView::ColumnHeaderText(int column) const
{
    if (column < 1 || column > ColumnHeaderCount())
        ThrowIndexOutOfBounds();
    return model_->Headers().at(column - 1);
}

void ListView::SetColumnWidthTwips(int column, int twips)
{
    if (column < 1 || column > ColumnHeaderCount())
        ThrowIndexOutOfBounds();
    // Only the first header heads a column; the list shows one.
    if (column == 1)
        setColumnWidth(0, TwipsToPixels(twips, logicalDpiX()));
}

int ListView::ColumnWidthTwips(int column) const
{
    if (column < 1 || column > ColumnHeaderCount())
        ThrowIndexOutOfBounds();
    return column == 1 ? PixelsToTwips(columnWidth(0), logicalDpiX()) : 0;
}

void ListView::SetMousePointer(int value)
{
    mousePointer_ = value;
    applyCursor();
}

void ListView::SetMouseIcon(std::optional<QCursor> icon)
{
    mouseIcon_ = std::move(icon);
    applyCursor();
}

void ListView::applyCursor()
{
    QWidget* area = viewport();
    switch (mousePointer_) {
    case 0:
        area->unsetCursor();
        return;
    case 2:
        area->setCursor(Qt::CrossCursor);
        return;
    case 3:
        area->setCursor(Qt::IBeamCursor);
        return;
    case 5:
    case 15:
        area->setCursor(Qt::SizeAllCursor);
        return;
    case 6:
        area->setCursor(Qt::SizeBDiagCursor);
        return;
    case 7:
        area->setCursor(Qt::SizeVerCursor);
        return;
    case 8:
        area->setCursor(Qt::SizeFDiagCursor);
        return;
    case 9:
        area->setCursor(Qt::SizeHorCursor);
        return;
    case 10:
        area->setCursor(Qt::UpArrowCursor);
        return;
    case 11:
        area->setCursor(Qt::WaitCursor);
        return;
    case 12:
        area->setCursor(Qt::ForbiddenCursor);
        return;
    case 13:
        area->setCursor(Qt::BusyCursor);
        return;
    case 14:
        area->setCursor(Qt::WhatsThisCursor);
        return;
    case 99:
        if (mouseIcon_)
            area->setCursor(*mouseIcon_);
        else
            area->setCursor(Qt::ArrowCursor);
        return;
    default: // 1 and anything unknown
        area->setCursor(Qt::ArrowCursor);
        return;
    }
}

void ListView::SetFileDropTarget(bool on)
{
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
    setDragEnabled(false);
    setDragDropMode(on ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
    setDropIndicatorShown(false);
}

std::optional<QStringList> ListView::DroppedPaths(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // A uri list that names nothing offers no file list either.
    if (urls.isEmpty())
        return std::nullopt;
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            return std::nullopt;
        QString path = url.toLocalFile();
        if (path.isEmpty())
            return std::nullopt;
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        paths.append(path);
    }
    return paths;
}

QStringList ListView::Texts() const
{
    QStringList texts;
    const int n = model_->Count();
    texts.reserve(n);
    for (int i = 0; i < n; ++i)
        texts.append(model_->TextAt(static_cast<std::size_t>(i)));
    return texts;
}

void ListView::mousePressEvent(QMouseEvent* event)
{
    model_->Flush();
    const QPoint at = event->position().toPoint();
    const int button = ButtonBits(event->button());
    const int shift = ShiftStateOf(event->modifiers());
    QTreeView::mousePressEvent(event);
    emit MouseDown(button, shift, at.x(), at.y());
    // Delivered on the press, so the row is known before the pointer can leave it.
    const int row = HitTest(at.x(), at.y());
    if (row != 0)
        emit ItemClick(row);
}

void ListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const int button = ButtonBits(event->button());
    const int shift = ShiftStateOf(event->modifiers());
    QTreeView::mouseReleaseEvent(event);
    emit MouseUp(button, shift, at.x(), at.y());
}

void ListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const int buttons = ButtonBits(event->buttons());
    // With a button held the handlers own the list (the reorder gesture); the view's own
    // drag-selection and auto-scroll would fight them.
    if (buttons == 0)
        QTreeView::mouseMoveEvent(event);
    emit MouseMove(buttons, ShiftStateOf(event->modifiers()), at.x(), at.y());
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    // Only the left button's double-click is the list's; the others are two plain clicks.
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void ListView::keyPressEvent(QKeyEvent* event)
{
    emit KeyDown(KeyCodeOf(event), ShiftStateOf(event->modifiers()));
    QTreeView::keyPressEvent(event);
}

namespace {
// Drop effects share Qt's values: 1 copy, 2 move, 4 link.
int ProposedEffect(const QDropEvent* event)
{
    const int proposed = static_cast<int>(event->proposedAction());
    return proposed != 0 ? proposed : static_cast<int>(Qt::CopyAction);
}
} // namespace

void ListView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event); // entering is the first move over the list
}

void ListView::dragMoveEvent(QDragMoveEvent* event)
{
    int effect = ProposedEffect(event);
    emit OLEDragOver(event->mimeData(), &effect);
    if (effect == 0)
        event->ignore();
    else
        event->acceptProposedAction();
}

void ListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void ListView::dropEvent(QDropEvent* event)
{
    std::optional<QStringList> paths = DroppedPaths(event->mimeData());
    if (!paths) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit OLEDragDrop(*paths);
}

// --- keys ------------------------------------------------------------------------------------

int KeyCodeOf(const QKeyEvent* event)
{
    const int key = event->key();
    if (event->modifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return 96 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period:
        case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        default: break;
        }
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 48 + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 65 + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Help: return 47;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    // Shifted symbols report the key they sit on (a US layout), as the key code names keys.
    case Qt::Key_Exclam: return 49;
    case Qt::Key_At: return 50;
    case Qt::Key_NumberSign: return 51;
    case Qt::Key_Dollar: return 52;
    case Qt::Key_Percent: return 53;
    case Qt::Key_AsciiCircum: return 54;
    case Qt::Key_Ampersand: return 55;
    case Qt::Key_Asterisk: return 56;
    case Qt::Key_ParenLeft: return 57;
    case Qt::Key_ParenRight: return 48;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 186;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 188;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 189;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 190;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 222;
    default: return 0;
    }
}

int ShiftStateOf(Qt::KeyboardModifiers modifiers)
{
    int state = 0;
    if (modifiers & Qt::ShiftModifier)
        state |= 1;
    if (modifiers & Qt::ControlModifier)
        state |= 2;
    if (modifiers & Qt::AltModifier)
        state |= 4;
    return state;
}
