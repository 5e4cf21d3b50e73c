#include "shell/status_pane.h"

#include <memory>

#include "foundation/clsString.h"
#include "table/admitted_count.h"
#include "shell/admitted_count_line.h"
#include "shell/resources/resource.h"
#include "shell/shell_state.h"

const wchar_t StatusPaneClassName[] = L"WSatusClass";

static void DrawPicture(HDC paintDc, HWND window) {
  HBITMAP picture = LoadBitmapW(ModuleInstance, MAKEINTRESOURCEW(IDB_STATUS_PICTURE));
  HDC memoryDc = CreateCompatibleDC(paintDc);
  HGDIOBJ previous = SelectObject(memoryDc, picture);
  RECT client;
  GetClientRect(window, &client);
  BITMAP size = {};
  GetObjectW(picture, sizeof(size), &size);
  StretchBlt(paintDc, 0, 0, client.right - client.left, client.bottom - client.top, memoryDc, 0, 0, size.bmWidth,
             size.bmHeight, SRCCOPY);
  // Deselect before deleting, or the bitmap would stay in use and leak.
  SelectObject(memoryDc, previous);
  DeleteDC(memoryDc);
  if (picture) DeleteObject(picture);
}

static void DrawCountLine(HDC paintDc) {
  std::unique_ptr<clsString> line(AdmittedCountLine(AdmittedCount.load()));
  BSTR wide = line->ToBSTR();
  SetBkMode(paintDc, TRANSPARENT);
  TextOutW(paintDc, 0, 50, wide, static_cast<int>(SysStringLen(wide)));
  SysFreeString(wide);
}

static LRESULT OnStatusPanePaint(HWND window) {
  PAINTSTRUCT paint;
  HDC paintDc = BeginPaint(window, &paint);
  try {
    DrawPicture(paintDc, window);
    DrawCountLine(paintDc);
  } catch (...) {
    // Out of memory for the count line: the picture stays, the paint ends.
  }
  EndPaint(window, &paint);
  return 0;
}

LRESULT CALLBACK StatusPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // No exception may unwind through USER32, which called this.
  try {
    if (message == WM_PAINT) return OnStatusPanePaint(window);
  } catch (...) {
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
