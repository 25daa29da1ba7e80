// Built only by the layering test, which expects the build to fail: the core layer cannot see
// the window layer's headers.
#include "core/FileList.h"
#include "window/MainWindow.h"
