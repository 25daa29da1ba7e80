#include "window/PreviewMarks.h"

#include "core/CodePage.h"
#include "core/FileList.h"
#include "core/NarrowFs.h"
#include "ui/ListView.h"
#include "ui/MarkedRows.h"
#include "window/WorkProgress.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QThread>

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

PreviewMarks::PreviewMarks(FileList& files, FileList& preview, ListView& fileView, ListView& previewView,
    QObject* parent)
    : QObject(parent), files_(files), preview_(preview), previewView_(previewView), header_(new CountsHeader(&previewView))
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
    connect(&preview_, &QAbstractItemModel::modelReset, this, &PreviewMarks::Recheck);
    connect(&preview_, &QAbstractItemModel::rowsInserted, this, &PreviewMarks::Recheck);
    connect(&preview_, &QAbstractItemModel::rowsRemoved, this, &PreviewMarks::Recheck);
    connect(&preview_, &QAbstractItemModel::dataChanged, this, &PreviewMarks::Recheck);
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

std::optional<RowMark> PreviewMarks::MarkOf(int row) const
{
    if (shown_ != wanted_ || row < 0 || static_cast<std::size_t>(row) >= report_.marks.size())
        return std::nullopt;
    return report_.marks[static_cast<std::size_t>(row)];
}

QString PreviewMarks::Counts() const
{
    return header_->Counts();
}

void PreviewMarks::Start()
{
    if (checking_)
        return; // the running check ends by starting the next
    // Not in the middle of a run or an intake: the lists or the disk are about to change again.
    if (WorkProgress::AnyActive()) {
        scheduled_.start(250);
        return;
    }
    checking_ = true;
    const unsigned generation = wanted_;
    // A snapshot, so that the lists can change while the worker reads; the worker makes the
    // texts, so a long list costs the window only a copy of its row tables.
    FileList::Frozen frozenSources = files_.Freeze();
    FileList::Frozen frozenTargets = preview_.Freeze();
    if (worker_)
        worker_->wait();
    worker_.reset(QThread::create([this, generation, frozenSources = std::move(frozenSources),
                                      frozenTargets = std::move(frozenTargets)] {
        QStringList sources, targets;
        if (frozenSources.Count() == frozenTargets.Count()) {
            sources = frozenSources.Texts();
            targets = frozenTargets.Texts();
        }
        ConflictReport report = CheckConflicts(sources, targets, NarrowFs::Host().codePage());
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
    report_ = std::move(report);
    shown_ = generation;
    header_->SetCounts(CountsLine(report_));
    previewView_.viewport()->update();
}

} // namespace quillfern
