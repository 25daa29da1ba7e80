#pragma once

#include "core/Services.h"

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace quillfern {

inline const QString ErrorBoxTitle = QStringLiteral("Application Error");

// The text of the standard failure report. The location line is the caller's: the core names no
// procedure of its own.
QString ErrorBoxText(const QString& description, const QString& location, int stepNumber);

// Shows the standard failure report: title "Application Error", OK only, warning icon.
void ErrorBox(Dialogs& dialogs, const QString& description, const QString& location, int stepNumber);

// The description of the failure in flight (inside a catch block).
QString CurrentFailureDescription(std::exception_ptr failure);

// The error trap of a procedure: each statement runs under a step number; a statement that
// fails shows the error box and the procedure goes on with its next statement. A failing test
// counts as passed. A failure in an untrapped callee abandons the callee; the caller resumes
// after the call.
class Trap {
public:
    // Where a failure goes: its description and the step it happened at.
    using Reporter = std::function<void(const QString& description, int step)>;

    // Failures show the error box with this location text.
    Trap(Dialogs& dialogs, QString location);
    // Failures go to `report` (a run without a window reports them its own way).
    explicit Trap(Reporter report) : report_(std::move(report)) {}

    int StepNumber() const { return step_; }

    // True when the statement ran to its end.
    template <class Statement>
    bool Do(int step, Statement&& statement)
    {
        step_ = step;
        try {
            std::forward<Statement>(statement)();
            return true;
        } catch (...) {
            Report(std::current_exception());
            return false;
        }
    }

    template <class Test>
    bool If(int step, Test&& test)
    {
        step_ = step;
        try {
            return static_cast<bool>(std::forward<Test>(test)());
        } catch (...) {
            Report(std::current_exception());
            return true;
        }
    }

    // Shows the box for a failure caught outside Do/If, under the current step.
    void Report(std::exception_ptr failure);
    // Shows the box for a failure another trap caught earlier, under its step.
    void Tell(const QString& description, int step)
    {
        step_ = step;
        report_(description, step);
    }

private:
    Reporter report_;
    int step_ = 0;
};

} // namespace quillfern
