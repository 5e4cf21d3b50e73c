/*
 * Integer arithmetic for the main window's place and the split of its client area between the two
 * panes.
 */
#include "shell/window_geometry.h"

WindowPlacement MainWindowPlacement(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t desktopWidth = right - left;
  const int32_t desktopHeight = bottom - top;
  WindowPlacement placement;
  // On a 1920 by 1080 desktop this gives a width of 640, a height of 720, an x of 640 and a y of
  // 180.
  placement.width = (2 * desktopWidth) / 6;
  // The division is in floating point and the result is truncated.
  placement.height = static_cast<int32_t>(desktopHeight / 1.5);
  placement.x = left + (desktopWidth - placement.width) / 2;
  placement.y = top + (desktopHeight - placement.height) / 2;
  return placement;
}

PaneLayout LayoutPanes(int32_t clientBottom) {
  PaneLayout layout;
  // On an odd height the extra pixel goes to the status pane.
  layout.statusHeight = clientBottom - clientBottom / 2;
  layout.infoTop = layout.statusHeight + 2;
  layout.infoHeight = clientBottom / 2 - 2;
  return layout;
}
