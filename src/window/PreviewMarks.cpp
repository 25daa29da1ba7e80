#include "window/PreviewMarks.h"

#include "core/fs/CodePage.h"
#include "core/FileList.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PathStyle.h"
#include "ui/ListView.h"
#include "ui/MarkedRows.h"
#include "window/WorkProgress.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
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
            moved_ = std::make_shared<MovedFiles>();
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

MovedFiles& PreviewMarks::Moved()
{
    if (moved_.use_count() > 1)
        moved_ = std::make_shared<MovedFiles>(*moved_);
    return *moved_;
}

void PreviewMarks::NoteRenamed(const QString& listed, const QString& now)
{
    if (listed == now && moved_->IsEmpty())
        return;
    Moved().Set(listed, now);
}

void PreviewMarks::ExpectRenames(int entries)
{
    Moved().Reserve(moved_->Size() + std::size_t(std::max(entries, 0)));
}

void PreviewMarks::NoteMoved(const RenamedPaths& moves)
{
    if (moves.empty() || moved_->IsEmpty())
        return;
    Moved().Follow(moves);
}

ConflictReport PreviewMarks::Check(const FileList::Frozen& rows, const MovedFiles* moved)
{
    // Rows without a new path cannot be checked; then there are no marks.
    const int count = rows.PreviewCount() == rows.Count() ? rows.Count() : 0;
    if (!moved || moved->IsEmpty()) {
        return CheckConflicts(count, [&rows](qsizetype row, QString* source, QString* target) {
            *source = rows.TextAt(int(row));
            if (target)
                *target = rows.NewPathAt(int(row));
        }, NarrowFs::Host().codePage());
    }
    constexpr char16_t separator = Separator(HostPathStyle());
    std::vector<bool> renamed(std::size_t(count), false);
    QString lastFolder;
    std::uint32_t folder = MovedFiles::kNoFolder;
    ConflictReport report = CheckConflicts(count, [&](qsizetype row, QString* source, QString* target) {
        *source = rows.TextAt(int(row));
        const qsizetype cut = source->lastIndexOf(separator) + 1;
        const QStringView folderPart = QStringView(*source).left(cut);
        if (lastFolder.isNull() || folderPart != lastFolder) {
            lastFolder = folderPart.toString();
            folder = moved->KnownFolder(lastFolder);
        }
        QString now;
        if (moved->Find(folder, QStringView(*source).mid(cut), &now)) {
            *source = std::move(now);
            renamed[std::size_t(row)] = true;
        }
        if (target)
            *target = rows.NewPathAt(int(row));
    }, NarrowFs::Host().codePage());
    MarkDone(report, renamed);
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
    return Check(files_.Freeze(), moved_.get());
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
    // The record is shared with the check, and let go on the window's thread, which alone
    // writes it (copying it first while a check still holds it).
    worker_.reset(QThread::create([this, generation, frozen = std::move(frozen), moved = moved_]() mutable {
        ConflictReport report = Check(frozen, moved.get());
        // The thread object outlives the check until the next one starts: what the copy shares
        // with the list (its row table, and chunks of text the list may since have dropped)
        // goes now.
        frozen = FileList::Frozen();
        ReturnFreedMemory();
        QMetaObject::invokeMethod(this, [this, generation, report = std::move(report), moved = std::move(moved)]() mutable {
            moved.reset();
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
