#pragma once

#include "core/naming/CaseRules.h"
#include "core/run/RenamedPaths.h"
#include "core/Services.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace quillfern {

class FileList;
class ListView;
class NarrowFs;
class UserSettings;

// The window's busy state: while a scan or a rename runs the window shows the hourglass and the
// list is left alone; otherwise the pointer follows the hover rules.
class BusyState {
public:
    virtual ~BusyState() = default;
    virtual bool IsBusy() const = 0;
    virtual void SetBusy(bool busy) = 0;
    // The window's pointer back to its default shape, unless busy.
    virtual void ResetPointer() = 0;
    // While long work runs off the window's thread, nothing else can start: the controls and keys
    // that start actions are held (disabled), and so is anything that would change the lists.
    // Work that reads neither list (a scan) may leave the list's own editing: Clear List and the
    // list's gestures, which keep the entries while busy.
    virtual void HoldActions(bool /*hold*/, bool /*leaveListEditing*/ = false) {}
};

// What an action may reach: the list (each entry with its preview row), the file list's view (selection, hit test,
// scrolling, pointer), the busy state, the services, the settings store, the file system, the
// chosen case option and scope, and the installation folder. The window builds one for its whole life.
struct ActionContext {
    FileList& files;
    ListView& fileView;
    BusyState& busy;
    Services& services;
    UserSettings& settings;
    NarrowFs& fs;
    // The chosen case option's text, or "" when none is chosen.
    std::function<QString()> caseOption;
    // The part of each name the case option converts.
    std::function<NameScope()> scope;
    // The owner of the folder browser.
    QWidget* window;
    // The folder that holds the program, without a trailing separator.
    QString installFolder;
    // Told of each rename a run makes (listed path, new path) and of the moves of an undo or redo
    // (path before, path after), so the preview's marks can follow the files. `moved` is told on
    // the work's thread, while the window's actions and marks are held.
    std::function<void(const QString&, const QString&)> renamed = {};
    std::function<void(const RenamedPaths&)> moved = {};
    // Told before a run of `entries` entries, so that the record `renamed` keeps grows once
    // instead of stalling the window as it doubles.
    std::function<void(int entries)> expectRenames = {};
    // Checks the preview's marks again (the disk changed under the same lists).
    std::function<void()> recheckMarks = {};
};

// Gives every entry its preview row under the chosen case option.
void RefreshPreview(ActionContext& context);

} // namespace quillfern
