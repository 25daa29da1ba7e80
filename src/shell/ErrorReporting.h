#pragma once

#include "platform/Services.h"

#include <QString>

#include <exception>
#include <utility>

// Where each trapped procedure reports from (the error box's location line).
namespace ErrorLocation {
inline const QString FormLoad = QStringLiteral("in Brackwen2021/08/31.Form1.Form_Load ");
inline const QString PushButton1Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton1_Click ");
inline const QString PushButton2Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton2_Click ");
inline const QString PushButton5Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton5_Click ");
inline const QString PushButton6Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton6_Click ");
// Start Changing also reports its journal: at 110 one that cannot be started (the run goes on
// unjournalled), at 116 one that cannot be written further (that entry is renamed all the same),
// at 120 one that cannot be ended.
inline const QString PushButton8Click = QStringLiteral("in Brackwen2021/08/31.Form1.PushButton8_Click ");
// Undo Last Change and Redo Last Change (Ctrl+Z, Ctrl+Shift+Z, the lists' context menu). Steps:
// 100 find the change to turn back, 102 busy pointer, 104 start its journal, 106 rename one
// entry back (one box per entry that fails or was changed since), 108 end the journal,
// 110 refresh the lists, 112 default pointer.
inline const QString UndoLastChangeClick = QStringLiteral("in Brackwen2021/08/31.Form1.UndoLastChange_Click ");
inline const QString RedoLastChangeClick = QStringLiteral("in Brackwen2021/08/31.Form1.RedoLastChange_Click ");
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
    Trap(Dialogs& dialogs, QString location) : dialogs_(dialogs), location_(std::move(location)) {}

    int StepNumber() const { return step_; }

    template <class Statement>
    void Do(int step, Statement&& statement)
    {
        step_ = step;
        try {
            std::forward<Statement>(statement)();
        } catch (...) {
            Report(std::current_exception());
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
    Dialogs& dialogs_;
    QString location_;
    int step_ = 0;
};

// True when the host can report the path's last-modified time; never shows, never throws.
bool PathExists(const QString& path) noexcept;
