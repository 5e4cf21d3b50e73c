// Where the main window and its two panes go; pure arithmetic so that it can be
// checked without a desktop.
#pragma once

#include <cstdint>

struct WindowPlacement {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// A third of the desktop's width and two thirds of its height, centred on the
// whole desktop rectangle (taskbar included).
WindowPlacement MainWindowPlacement(int32_t left, int32_t top, int32_t right, int32_t bottom);

struct PaneLayout {
  int32_t statusHeight;  // the status pane starts at the top
  int32_t infoTop;       // 2 pixels below the status pane
  int32_t infoHeight;    // ends at the bottom of the client area
};

PaneLayout LayoutPanes(int32_t clientBottom);
