#pragma once

#include <QIcon>
#include <QImage>
#include <QPoint>

namespace quillfern {

// The program's own artwork, drawn in code so that the build makes every file from it.

// The hand shown over the push buttons, 32 x 32, and the tip of its index finger.
QImage DrawHandPointer();
inline constexpr QPoint HandPointerHotspot{11, 2};
// The pointer of the reorder gesture on the file list, 32 x 32 (an icon: centre hotspot).
QImage DrawDragPointer();
// The skin's drop-down arrow (x/down-arrow.png beside the skin), 12 x 8.
QImage DrawSkinArrow();
// The application icon at a square size in pixels.
QImage DrawAppIcon(int size);
// The application icon for the windows, each size drawn when first asked for.
QIcon AppIcon();
// Draws, in a worker thread, every size the icon offers, for AppIcon() to take when a window
// system asks for all of them as the window is made (X11 does); WaitForAppIconAhead() waits for it.
void DrawAppIconAhead();
void WaitForAppIconAhead();

} // namespace quillfern
