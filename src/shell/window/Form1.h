#pragma once

#include "filelist/Gestures.h"
#include "platform/FormContext.h"
#include "shell/Appearance.h"

#include <QCursor>
#include <QWidget>

#include <functional>
#include <optional>

class ListView;
class QComboBox;
class QGroupBox;
class QPushButton;

// The main window: the one place that knows every control and wires events to handlers.
class Form1 : public QWidget, public FormContext {
    Q_OBJECT
public:
    Form1(Services& services, QString installFolder, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up: runs once, before the window is shown.
    void Form_Load();

    // FormContext
    ::ListView& ListView1() override { return *listView1_; }
    ::ListView& ListView2() override { return *listView2_; }
    QString Combo1Text() const override;
    int MousePointer() const override { return mousePointer_; }
    void SetMousePointer(int value) override;
    QWidget* Window() override { return this; }
    Services& services() override { return services_; }
    QString InstallFolder() const override { return installFolder_; }

    // The custom pointer image shown for pointer value 99 (none: the arrow).
    void SetMouseIcon(std::optional<QCursor> icon);
    const std::optional<QCursor>& MouseIcon() const { return mouseIcon_; }

    QComboBox& Combo1() { return *combo1_; }
    // Adds a case option; like the list it stands for, adding never selects an entry.
    void Combo1AddItem(const QString& text);
    // Selects an entry (-1: none); a change of selection raises Combo1_Click.
    void SetCombo1ListIndex(int index);
    QGroupBox& Frame1() { return *frame1_; }
    QPushButton& PushButton1() { return *pushButton1_; }
    QPushButton& PushButton2() { return *pushButton2_; }
    QPushButton& PushButton5() { return *pushButton5_; }
    QPushButton& PushButton6() { return *pushButton6_; }
    QPushButton& PushButton8() { return *pushButton8_; }
    GestureState& Gestures() { return gestures_; }
    SkinFramework& SkinFramework1() { return skin_; }

    // What closing the window does; the program ends the process, tests record it.
    void SetUnloadAction(std::function<void()> action) { unloadAction_ = std::move(action); }

    // The client size of the window in twips at the screen's logical DPI.
    static constexpr int ClientWidthTwips = 8040;
    static constexpr int ClientHeightTwips = 6375;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void buildControls();
    void wireEvents();
    void Form_Unload();
    // Runs a handler that has no trap of its own; a failure is reported, never ends the program.
    template <class F>
    void guarded(const char* handlerName, F&& handler);

    Services& services_;
    QString installFolder_;
    ::ListView* listView1_ = nullptr;
    ::ListView* listView2_ = nullptr;
    QPushButton* pushButton6_ = nullptr;
    QPushButton* pushButton5_ = nullptr;
    QPushButton* pushButton8_ = nullptr;
    QPushButton* pushButton2_ = nullptr;
    QGroupBox* frame1_ = nullptr;
    QComboBox* combo1_ = nullptr;
    QPushButton* pushButton1_ = nullptr;
    int mousePointer_ = 0;
    std::optional<QCursor> mouseIcon_;
    GestureState gestures_;
    SkinFramework skin_;
    std::function<void()> unloadAction_;
};
