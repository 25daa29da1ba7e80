#pragma once

#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/ListColumn.h"
#include "core/fs/NarrowFs.h"
#include "core/Settings.h"
#include "ui/Skin.h"
#include "window/ActionContext.h"
#include "window/Locations.h"
#include "window/Reorder.h"

#include <QFont>
#include <QCursor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QMenu;
class QMenuBar;
class QPushButton;
class QShortcut;

namespace quillfern {

class ListView;
class PreviewMarks;

// Every control of the window and the actions its events run. The control's name is its
// objectName(), which tools see; the location is the error box's location text, which users
// quote ("...Form1.PushButton8_Click at line 116"). Both keep the names the program has always
// shown; the actions have names that say what they do.
struct ControlHandler {
    const char* control;     // objectName()
    const QString& location; // where its failures report from
};
namespace Handler {
//                                         control                              action
inline const ControlHandler StartUp       {"Form1",       ErrorLocation::StartUp};       // RunStartUp
inline const ControlHandler AddFiles      {"PushButton6", ErrorLocation::AddFiles};      // AddFiles
inline const ControlHandler AddFolder     {"PushButton5", ErrorLocation::AddFolder};     // AddFolder
inline const ControlHandler StartChanging {"PushButton8", ErrorLocation::StartChanging}; // StartChanging
inline const ControlHandler ClearList     {"PushButton2", ErrorLocation::ClearList};     // ClearList
inline const ControlHandler LoadSamples   {"PushButton1", ErrorLocation::LoadSamples};   // LoadSamples
inline const ControlHandler ChooseCase    {"Combo1",      ErrorLocation::ChooseCase};    // RefreshPreview
inline const ControlHandler RemoveByClick {"ListView1",   ErrorLocation::RemoveOnDoubleClick}; // RemoveOnDoubleClick
inline const ControlHandler RemoveByKey   {"ListView1",   ErrorLocation::RemoveOnKey};   // RemoveOnKey
inline const ControlHandler BeginReorder  {"ListView1",   ErrorLocation::BeginReorder};  // BeginReorder
inline const ControlHandler PickUpRow     {"ListView1",   ErrorLocation::PickUpRow};     // PickUpRow
inline const ControlHandler MoveRow       {"ListView1",   ErrorLocation::MoveCarriedRow}; // MoveCarriedRow
inline const ControlHandler EndReorder    {"ListView1",   ErrorLocation::EndReorder};    // EndReorder
inline const ControlHandler Drop          {"ListView1",   ErrorLocation::Drop};          // AcceptFileDrag, DropFiles
// Menu entries of both lists' context menu, also reached by Ctrl+Z and Ctrl+Shift+Z.
inline const ControlHandler UndoLastChange {"UndoLastChange", ErrorLocation::UndoLastChangeClick}; // UndoLastChange
inline const ControlHandler RedoLastChange {"RedoLastChange", ErrorLocation::RedoLastChangeClick}; // RedoLastChange
}
// Controls whose events only move the pointer (ResetPointer), and so never report.
namespace Control {
inline constexpr char Preview[] = "ListView2";
inline constexpr char CaseFrame[] = "Frame1";
inline constexpr char ListMenu[] = "ListMenu";
inline constexpr char ScopeOptions[] = "ScopeOptions";
inline constexpr char MenuBar[] = "MenuBar";
inline constexpr char EditMenu[] = "EditMenu";
}

// The main window: the one place that knows every control and wires events to actions.
// The window's bold font in a point size (Arial, else Liberation Sans, which has its metrics).
QFont BoldFont(double pointSize);

class MainWindow : public QWidget, public BusyState {
    Q_OBJECT
public:
    MainWindow(Services& services, QString installFolder, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up: runs once, before the window is shown. The repair of interrupted changes runs
    // beside it, off the window's thread; what it did is told once it is through.
    void RunStartUp();
    // Waits for that repair and tells what it did, if it has not been told yet.
    void WaitForStartUpRepair();

    // The actions, as the controls run them.
    void AddFiles();
    void AddFolder();
    void StartChanging();
    void ClearList();
    void LoadSamples();
    void DropFiles(const QStringList& paths);
    // Adds the paths as their drop would, once the event loop runs: the window is shown first,
    // and a long listing then shows its progress over it rather than alone.
    void OpenPaths(const QStringList& paths);
    void RefreshPreview();
    void UndoLastChange();
    void RedoLastChange();

    // The listed files, each row with its preview row.
    FileList& Files() { return files_; }
    // The preview as its view shows it.
    ListColumn& Preview();
    ListView& FileView() { return *fileView_; }
    ListView& PreviewView() { return *previewView_; }
    ActionContext& Context() { return context_; }
    Services& services() { return services_; }
    UserSettings& Settings() { return settings_; }
    QString InstallFolder() const { return installFolder_; }

    // The chosen case option's text, or "" when none is chosen.
    QString CaseOptionText() const;
    QComboBox& CaseOptions() { return *caseOptions_; }
    // Adds a case option; like the list it stands for, adding never selects an entry.
    void AddCaseOption(const QString& text);
    // Selects an entry (-1: none); a change of selection refreshes the preview.
    void SetCaseOptionIndex(int index);
    QGroupBox& CaseFrame() { return *caseFrame_; }
    // The part of each name the case option converts, chosen beside it.
    QComboBox& ScopeOptions() { return *scopeOptions_; }
    NameScope Scope() const;
    void SetScope(NameScope scope);
    QPushButton& AddFilesButton() { return *addFiles_; }
    QPushButton& AddFolderButton() { return *addFolder_; }
    QPushButton& StartChangingButton() { return *startChanging_; }
    QPushButton& ClearListButton() { return *clearList_; }
    QPushButton& LoadSamplesButton() { return *loadSamples_; }
    // The lists' context menu (opened on the right button's release) and its two entries.
    QMenu& ListMenu() { return *listMenu_; }
    // The menu bar above the client area, with the Edit menu that holds the same two entries.
    QMenuBar& MenuBar() { return *menuBar_; }
    QMenu& EditMenu() { return *editMenu_; }
    // Names the undo and redo entries by what they turn back, enabled as the journal allows.
    void NameUndoActions();
    QAction& UndoAction() { return *undo_; }
    QAction& RedoAction() { return *redo_; }
    GestureState& Gestures() { return gestures_; }
    SkinFramework& Skin() { return skin_; }
    // The preview's conflict marks and counts.
    PreviewMarks& Marks() { return *marks_; }

    // The window's pointer: one of the Pointer values (the hourglass while busy).
    int MousePointer() const { return mousePointer_; }
    void SetMousePointer(int value);
    // The custom pointer image shown for Pointer::Custom (none: the arrow).
    void SetMouseIcon(std::optional<QCursor> icon);
    const std::optional<QCursor>& MouseIcon() const { return mouseIcon_; }

    // BusyState
    bool IsBusy() const override;
    void SetBusy(bool busy) override;
    void ResetPointer() override;
    void HoldActions(bool hold, bool leaveListEditing = false) override;

    // What closing the window does; the program ends the process, tests record it.
    void SetUnloadAction(std::function<void()> action) { unloadAction_ = std::move(action); }

    // The client size of the window in twips at the screen's logical DPI (below the menu bar).
    static constexpr int ClientWidthTwips = 8040;
    static constexpr int ClientHeightTwips = 6375;
    // Where the scope box begins inside the case frame; the case option box ends 120 twips before.
    static constexpr int ScopeLeftTwips = 5280;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void buildMenuBar();
    void setUpSurface();
    QPushButton* makeButton(const char* name, const QString& caption, const QString& description);
    void describeLists();
    void buildCaseFrame();
    void keepPointerMovesWithTheirControls();
    void buildListMenu();
    // Places every control for the window's present size.
    void LayOutControls();
    int dpi() const;
    void wireEvents();
    // Pointer over a push button: the hand, unless busy.
    void ShowHandUnlessBusy();
    // Opens the lists' context menu at a screen position, its entries enabled as the journal allows.
    void OpenListMenu(const QPoint& globalPos);
    // Runs a handler that has no trap of its own; a failure is reported, never ends the program.
    template <class F>
    void guarded(const ControlHandler& handler, F&& action);

    Services& services_;
    QString installFolder_;
    FileList files_;
    UserSettings settings_;
    ListView* fileView_ = nullptr;
    ListView* previewView_ = nullptr;
    QPushButton* addFiles_ = nullptr;
    QPushButton* addFolder_ = nullptr;
    QPushButton* startChanging_ = nullptr;
    QPushButton* clearList_ = nullptr;
    QGroupBox* caseFrame_ = nullptr;
    QComboBox* caseOptions_ = nullptr;
    QComboBox* scopeOptions_ = nullptr;
    int menuHeight_ = 0; // the menu bar's, above the client area
    QPushButton* loadSamples_ = nullptr;
    // Not a child of the window: it is no control, and the skin's rules for the controls do not reach it.
    std::unique_ptr<QMenu> listMenu_;
    QMenuBar* menuBar_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QShortcut* undoKey_ = nullptr;
    QShortcut* redoKey_ = nullptr;
    // What HoldActions disabled, with whether each was enabled before; empty when nothing is held.
    std::vector<std::pair<QPointer<QObject>, bool>> held_;
    int mousePointer_ = 0;
    std::optional<QCursor> mouseIcon_;
    GestureState gestures_;
    SkinFramework skin_;
    ActionContext context_;
    std::function<void()> unloadAction_;
    PreviewMarks* marks_ = nullptr;
    std::shared_future<QStringList> startUpRepair_;
    bool repairTold_ = false;
};

// The preview rebuilt from the window's list under its chosen case option.
inline void RefreshPreview(MainWindow& window)
{
    window.RefreshPreview();
}

} // namespace quillfern
