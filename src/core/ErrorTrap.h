#pragma once

#include "core/Services.h"

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace quillfern {

// Where each procedure reports from: the error box's location line. Users quote these in support
// requests, so they keep the procedure names the program has always reported, whatever the code
// calls the procedures now. Every location text of the program is in this table.
namespace ErrorLocation {
// The location line of a procedure of the main window.
QString OfWindow(QLatin1String procedure);

inline const QString StartUp = OfWindow(QLatin1String("Form_Load"));
inline const QString LoadSamples = OfWindow(QLatin1String("PushButton1_Click"));
inline const QString ClearList = OfWindow(QLatin1String("PushButton2_Click"));
inline const QString AddFolder = OfWindow(QLatin1String("PushButton5_Click"));
inline const QString AddFiles = OfWindow(QLatin1String("PushButton6_Click"));
inline const QString StartChanging = OfWindow(QLatin1String("PushButton8_Click"));
// Undo Last Change and Redo Last Change (Ctrl+Z, Ctrl+Shift+Z). Steps: 100 find the change to turn
// back, 102 busy pointer, 104 start its journal, 106 rename one entry back (one box per entry that
// fails or was changed since), 108 end the journal, 110 refresh the lists, 112 default pointer.
// Start Changing also reports its journal: at 110 one that cannot be started (the run goes on
// unjournalled), at 116 one that cannot be written further (that entry is renamed all the same),
// at 120 one that cannot be ended.
inline const QString UndoLastChangeClick = OfWindow(QLatin1String("UndoLastChange_Click"));
inline const QString RedoLastChangeClick = OfWindow(QLatin1String("RedoLastChange_Click"));
// Handlers without a trap of their own: a failure reports at line 100 of these.
inline const QString ChooseCase = OfWindow(QLatin1String("Combo1_Click"));
inline const QString RemoveOnDoubleClick = OfWindow(QLatin1String("ListView1_DblClick"));
inline const QString RemoveOnKey = OfWindow(QLatin1String("ListView1_KeyDown"));
inline const QString BeginReorder = OfWindow(QLatin1String("ListView1_MouseDown"));
inline const QString PickUpRow = OfWindow(QLatin1String("ListView1_ItemClick"));
inline const QString MoveCarriedRow = OfWindow(QLatin1String("ListView1_MouseMove"));
inline const QString EndReorder = OfWindow(QLatin1String("ListView1_MouseUp"));
inline const QString Drop = OfWindow(QLatin1String("ListView1_OLEDragDrop"));
// The folder scan belongs to a module of its own.
inline const QString FolderScan = QStringLiteral("in CorvanyTitle2021/08/31.AddFolder.GetSubDirectories2016 ");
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
