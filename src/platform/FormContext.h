#pragma once

#include "platform/Services.h"

#include <QString>

class ListView;
class QWidget;

// Mouse-pointer values used throughout.
namespace Pointer {
inline constexpr int Default = 0;
inline constexpr int Arrow = 1;
inline constexpr int Hourglass = 11;
inline constexpr int Custom = 99;
}

// What the handlers may reach of the main window: the two lists, the case option text, the
// window's pointer (which doubles as the busy flag), its services and the installation folder.
class FormContext {
public:
    virtual ~FormContext() = default;
    virtual ListView& ListView1() = 0;
    virtual ListView& ListView2() = 0;
    virtual QString Combo1Text() const = 0;
    virtual int MousePointer() const = 0;
    virtual void SetMousePointer(int value) = 0;
    virtual QWidget* Window() = 0;
    virtual Services& services() = 0;
    // The folder that holds the program, without a trailing separator.
    virtual QString InstallFolder() const = 0;

    bool IsBusy() const { return MousePointer() == Pointer::Hourglass; }
};
