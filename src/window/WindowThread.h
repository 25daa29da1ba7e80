#pragma once

#include "core/ErrorTrap.h"
#include "core/run/RenameRun.h"
#include "core/Services.h"
#include "core/intake/FolderScan.h"
#include "window/RunFailures.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillfern {

class FileList;
class WorkProgress;

// Runs `call` on the window's thread and waits for it; at once when already there. A failure
// of the call is thrown again in the caller.
void OnWindowThread(const std::function<void()>& call);

template <class F>
auto OnWindowThreadFor(F&& call) -> std::invoke_result_t<F&>
{
    using R = std::invoke_result_t<F&>;
    std::optional<R> result;
    OnWindowThread([&] { result.emplace(call()); });
    return std::move(*result);
}

// Queues `call` for the window's thread without waiting; calls queued from one thread run in order.
void LaterOnWindowThread(std::function<void()> call);

// The dialogs as a worker reaches them: each box is shown on the window's thread, and the worker
// waits for the answer.
class WindowDialogs final : public Dialogs {
public:
    explicit WindowDialogs(Dialogs& inner) : inner_(inner) {}
    Answer MsgBox(const QString& text, BoxStyle style, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) override;
    QString ShowOpen(const FileDialogConfig& config) override;
    QString BrowseFolder(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
    bool EntryErrorBox(const QString& text, BoxStyle style, const QString& title, const QString& details,
        bool offerQuiet) override;
    void RunSummary(const QString& counts, const QStringList& failures) override;

private:
    Dialogs& inner_;
};

// A run's observer as the worker reaches it: progress and Stop are the worker's own; what the
// window's observer hears is handed to the window's thread in order, in batches, and a failure
// (which may show a box) waits there for the window.
class RelayedObserver final : public RenameObserver {
public:
    RelayedObserver(RunFailures& window, WorkProgress& progress) : window_(window), progress_(progress) {}
    ~RelayedObserver() override;

    void Starting(int entry, int total) override;
    bool StopRequested() override;
    void Renamed(const QString& path, const QString& newPath) override;
    void Failed(const QString& path, const QString& newPath, const QString& description) override;
    void Skipped(const QString& path, const QString& newPath, const QString& reason) override;
    void Unchanged(const QString& path) override;

    // A trap reporter for the worker that reports through `window` on the window's thread, after
    // everything heard before it.
    Trap::Reporter Reporter(Trap::Reporter window);
    // Hands what waits to the window's thread.
    void Flush();

private:
    void Queue(std::function<void()> call);

    RunFailures& window_;
    WorkProgress& progress_;
    bool entryOpen_ = false; // between an entry's Starting and its outcome
    std::vector<std::function<void()>> queued_;
};

// Rows a worker finds (FoundRows), handed to the window's list in batches: each batch is handed
// over whole, the worker's rows are never ones a view reads, and the window's thread appends them
// without making a text of each.
class FoundRowsToWindow {
public:
    explicit FoundRowsToWindow(FileList& window) : window_(window) {}
    FoundRows& Rows() { return rows_; }
    // Hands over the rows found since the last call when there are enough of them (or `all`).
    void Send(bool all = false);

private:
    FileList& window_;
    FoundRows rows_;
};

} // namespace quillfern
