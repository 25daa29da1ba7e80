#pragma once

#include "support/Fixtures.h"

#include <chrono>
#include <functional>
#include <memory>

class QProgressDialog;

namespace quillfern {
class MainWindow;
}

// The real main window with scripted dialogs, a temporary settings store and a temporary
// installation folder (empty unless the test copies resources into it).
class WindowTest : public ::testing::Test {
protected:
    WindowTest();
    ~WindowTest() override;

    // Creates the window (not loaded, not shown); loads it when `load` is true.
    quillfern::MainWindow& MakeForm(bool load = true);
    // Copies a resource from the built program's folder into the installation folder.
    void InstallResource(const QString& relative);

    // The user's copy of the samples, in the temporary data folder.
    QString UserSamples(const QString& relative = {}) const;

    TestServices doubles;
    TempSettings settings;
    TempDataHome dataHome;
    TempDir install;
    TempDir files;
    std::unique_ptr<quillfern::MainWindow> form;
    int unloads = 0;
};

// The progress dialog now on screen, if any.
QProgressDialog* VisibleProgress();

// Makes every unit of work take `each` and runs `also` at every step; removed on destruction.
class SlowWork {
public:
    explicit SlowWork(std::chrono::milliseconds each, std::function<void()> also = {});
    ~SlowWork();
    SlowWork(const SlowWork&) = delete;
    SlowWork& operator=(const SlowWork&) = delete;
};
