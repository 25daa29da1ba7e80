#pragma once

#include "core/Services.h"

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace quillfern {

// Where each procedure reports from (the error box's location line). These texts are what
// users send in, so they keep the original procedure names whatever the code calls them now;
// every location text of the program is in this table.
namespace ErrorLocation {
// The location of a handler of the main window that has no trap of its own.
QString WindowHandler(QLatin1String procedure);
inline const QString FormLoad = QStringLiteral("in Brackwen2021/08/31.Form1.Form_Load ");
inline const QString PushButton1Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton1_Click ");
inline const QString PushButton2Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton2_Click ");
inline const QString PushButton5Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton5_Click ");
inline const QString PushButton6Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton6_Click ");
inline const QString PushButton8Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton8_Click ");
inline const QString ListView1OLEDragDrop = QStringLiteral("in Brackwen2021/08/31.Form1.ListView1_OLEDragDrop ");
inline const QString GetSubDirectories2016 =
    QStringLiteral("in CorvanyTitle2021/08/31.AddFolder.GetSubDirectories2016 ");
}

inline const QString ErrorBoxTitle = QStringLiteral("Application Error");

// The text of the standard failure report.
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

private:
    Reporter report_;
    int step_ = 0;
};

} // namespace quillfern
