#include "window/PreviewMarks.h"

#include "core/fs/CodePage.h"
#include "core/FileList.h"
#include "core/fs/NarrowFs.h"
#include "ui/ListView.h"
#include "ui/MarkedRows.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QThread>

#include <utility>

namespace quillfern {

namespace {

// The view's own header settings, kept on the header that replaces it.
void ReplaceHeader(ListView& view, QHeaderView* header)
{
    QHeaderView* old = view.header();
    const bool hidden = view.isHeaderHidden();
    const int width = old->count() > 0 ? old->sectionSize(0) : -1;
    header->setDefaultAlignment(old->defaultAlignment());
    view.setHeader(header);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionsMovable(false);
    if (width > 0 && header->count() > 0)
        header->resizeSection(0, width);
    view.setHeaderHidden(hidden);
}

void ScrollTogether(ListView& a, ListView& b)
{
    QObject::connect(a.verticalScrollBar(), &QScrollBar::valueChanged, b.verticalScrollBar(), [&b](int value) {
        if (b.verticalScrollBar()->value() != value)
            b.verticalScrollBar()->setValue(value);
    });
}

} // namespace

PreviewMarks::PreviewMarks(FileList& files, ListView& fileView, ListView& previewView, QObject* parent)
    : QObject(parent), files_(files), previewView_(previewView), header_(new CountsHeader(&previewView))
{
    ReplaceHeader(previewView, header_);
    previewView.setItemDelegate(new MarkedRowDelegate([this](int row) { return MarkOf(row); }, &previewView));
    fileView.setItemDelegate(new MarkedRowDelegate({}, &fileView));
    for (ListView* view : {&fileView, &previewView})
        view->setTextElideMode(Qt::ElideMiddle);
    ScrollTogether(fileView, previewView);
    ScrollTogether(previewView, fileView);

    // Many changes in a row (a refresh adds its rows in batches) give one check.
    scheduled_.setSingleShot(true);
    scheduled_.setInterval(0);
    connect(&scheduled_, &QTimer::timeout, this, &PreviewMarks::Start);
    const ListColumn& preview = previewView.Shown();
    connect(&preview, &QAbstractItemModel::modelReset, this, &PreviewMarks::Recheck);
    connect(&preview, &QAbstractItemModel::rowsInserted, this, &PreviewMarks::Recheck);
    connect(&preview, &QAbstractItemModel::rowsRemoved, this, &PreviewMarks::Recheck);
    connect(&preview, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            if (roles != QList<int>{FileList::MarkRole}) // the marks' own arrival
                Recheck();
        });
    // An emptied list forgets where its files went.
    connect(&files_, &QAbstractItemModel::modelReset, this, [this] {
        if (files_.Count() == 0)
            moved_.clear();
    });
}

PreviewMarks::~PreviewMarks()
{
    if (worker_)
        worker_->wait();
}

void PreviewMarks::Recheck()
{
    ++wanted_;
    scheduled_.start(0);
}

void PreviewMarks::NoteRenamed(const QString& listed, const QString& now)
{
    if (listed == now)
        moved_.remove(listed);
    else
        moved_.insert(listed, now);
}

void PreviewMarks::NoteMoved(const std::vector<std::pair<QString, QString>>& moves)
{
    if (moves.empty() || moved_.isEmpty())
        return;
    QHash<QString, QString> to;
    to.reserve(qsizetype(moves.size()));
    for (const auto& [from, into] : moves)
        to.insert(from, into);
    for (auto it = moved_.begin(); it != moved_.end();) {
        const auto found = to.constFind(it.value());
        if (found == to.cend()) {
            ++it;
        } else if (*found == it.key()) {
            it = moved_.erase(it);
        } else {
            it.value() = *found;
            ++it;
        }
    }
}

ConflictReport PreviewMarks::Check(const QStringList& listed, const QStringList& targets, const QHash<QString, QString>& moved)
{
    if (moved.isEmpty())
        return CheckConflicts(listed, targets, NarrowFs::Host().codePage());
    QStringList now = listed;
    for (QString& path : now)
        path = moved.value(path, path);
    ConflictReport report = CheckConflicts(now, targets, NarrowFs::Host().codePage());
    MarkDone(report, listed, now);
    return report;
}

ConflictReport PreviewMarks::Current() const
{
    if (Settled()) {
        ConflictReport report = report_;
        report.marks.reserve(static_cast<std::size_t>(files_.Count()));
        for (int i = 1; i <= files_.Count(); ++i) {
            const std::optional<RowMark> mark = files_.Mark(i);
            if (!mark)
                return report_; // the check had nothing to mark
            report.marks.push_back(*mark);
        }
        return report;
    }
    // Rows without a new path cannot be checked; then there are no marks.
    if (files_.PreviewCount() != files_.Count())
        return {};
    return Check(files_.Texts(), files_.NewPaths(), moved_);
}

std::optional<RowMark> PreviewMarks::MarkOf(int row) const
{
    if (shown_ != wanted_ || row < 0 || row >= files_.Count())
        return std::nullopt;
    return files_.Mark(row + 1);
}

QString PreviewMarks::Counts() const
{
    return header_->Counts();
}

void PreviewMarks::Hold(bool hold)
{
    held_ = hold;
    if (!hold && std::exchange(startWhenLetGo_, false))
        Start();
}

void PreviewMarks::Start()
{
    if (checking_)
        return; // the running check ends by starting the next
    if (held_) {
        startWhenLetGo_ = true;
        return;
    }
    checking_ = true;
    const unsigned generation = wanted_;
    // A snapshot, so that the list can change while the worker reads; the worker makes the
    // texts, so a long list costs the window only a copy of its row table.
    FileList::Frozen frozen = files_.Freeze();
    if (worker_)
        worker_->wait();
    worker_.reset(QThread::create([this, generation, frozen = std::move(frozen), moved = moved_] {
        QStringList sources, targets;
        if (frozen.PreviewCount() == frozen.Count()) {
            sources = frozen.Texts();
            targets = frozen.NewPaths();
        }
        ConflictReport report = Check(sources, targets, moved);
        QMetaObject::invokeMethod(this, [this, generation, report = std::move(report)]() mutable {
            Apply(generation, std::move(report));
        }, Qt::QueuedConnection);
    }));
    worker_->start();
}

void PreviewMarks::Apply(unsigned generation, ConflictReport report)
{
    checking_ = false;
    if (generation != wanted_) {
        Start();
        return;
    }
    // The check saw the rows as they are (no change since), so its marks are theirs.
    files_.SetMarks(report.marks);
    header_->SetCounts(CountsLine(report));
    report.marks.clear();
    report_ = std::move(report);
    shown_ = generation;
    previewView_.viewport()->update();
}

} // namespace quillfern
