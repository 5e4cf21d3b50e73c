// The status pane and the help command as the program runs them, in real
// windows under Wine: what the pane draws after the table changes, what
// repainting it costs, and that a failed allocation does not unwind through
// USER32. Allocation failures are injected through the replaceable
// allocation function (allocation_failures.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "allocation_failures.h"
#include "foundation/clsString.h"
#include "platform/locale.h"
#include "shell/admitted_count_line.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/resources/resource.h"
#include "shell/shell_state.h"
#include "shell/status_pane.h"
#include "table/admitted_count.h"
#include "table/panes.h"
#include "../table/table_fixture.h"

namespace {

// The paint's own GDI objects, counted through this program's import table:
// made by LoadBitmapW and CreateCompatibleDC, gone by DeleteObject / DeleteDC.
std::atomic<long> LiveGdiObjects{0};
std::atomic<long> GdiObjectsMade{0};
decltype(&LoadBitmapW) RealLoadBitmap = nullptr;
decltype(&CreateCompatibleDC) RealCreateCompatibleDC = nullptr;
decltype(&DeleteDC) RealDeleteDC = nullptr;
decltype(&DeleteObject) RealDeleteObject = nullptr;

// Only a non-null result is counted, so a failed load never raises the live count without a
// matching deletion.
HBITMAP WINAPI CountedLoadBitmap(HINSTANCE instance, LPCWSTR name) {
  HBITMAP made = RealLoadBitmap(instance, name);
  if (made) ++LiveGdiObjects, ++GdiObjectsMade;
  return made;
}
HDC WINAPI CountedCreateCompatibleDC(HDC dc) {
  HDC made = RealCreateCompatibleDC(dc);
  if (made) ++LiveGdiObjects, ++GdiObjectsMade;
  return made;
}
// A DeleteDC that fails leaves the live count unchanged, like the creation side.
BOOL WINAPI CountedDeleteDC(HDC dc) {
  BOOL deleted = RealDeleteDC(dc);
  if (deleted) --LiveGdiObjects;
  return deleted;
}
BOOL WINAPI CountedDeleteObject(HGDIOBJ object) {
  BOOL deleted = RealDeleteObject(object);
  if (deleted) --LiveGdiObjects;
  return deleted;
}

// And the paints: every BeginPaint needs its EndPaint.
std::atomic<long> PaintsBegun{0};
std::atomic<long> PaintsEnded{0};
decltype(&BeginPaint) RealBeginPaint = nullptr;
decltype(&EndPaint) RealEndPaint = nullptr;

// Counted before the real call, so a BeginPaint that fails still counts as begun.
HDC WINAPI CountedBeginPaint(HWND window, PAINTSTRUCT* paint) {
  ++PaintsBegun;
  return RealBeginPaint(window, paint);
}
BOOL WINAPI CountedEndPaint(HWND window, const PAINTSTRUCT* paint) {
  ++PaintsEnded;
  return RealEndPaint(window, paint);
}

// Points this module's import of name (from dll) at replacement.
template <class Function>
bool RedirectImport(const char* dll, const char* name, Function replacement, Function* real) {
  // Walks the PE image of the process's main module from its base, from the DOS header through
  // e_lfanew to the NT headers and their import directory.
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const IMAGE_NT_HEADERS* headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // The array of import descriptors ends with an entry whose Name is zero.
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
       ++entry) {
    // DLL names compare case-insensitively, and function names below compare exactly.
    if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    // OriginalFirstThunk lists the imported names and FirstThunk the addresses the loader wrote;
    // both arrays run in step, so the n-th name belongs to the n-th slot.
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal has no name to match, so it is skipped.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD protection = 0;
      // The slot is made writable just long enough to swap the pointer, and then its former
      // protection is restored.
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      *real = reinterpret_cast<Function>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      // Only the first matching slot is redirected; false means the dll is not imported or does
      // not import that name by name.
      return true;
    }
  }
  return false;
}

bool CountGdiObjects() {
  // Being a function-local static, the chain runs once, on the first call. A second patch would
  // store the Counted* wrapper as the Real* pointer. The && stops at the first import not found,
  // so later imports stay unredirected.
  static const bool redirected = RedirectImport("user32.dll", "LoadBitmapW", &CountedLoadBitmap, &RealLoadBitmap) &&
                                 RedirectImport("gdi32.dll", "CreateCompatibleDC", &CountedCreateCompatibleDC,
                                                &RealCreateCompatibleDC) &&
                                 RedirectImport("gdi32.dll", "DeleteDC", &CountedDeleteDC, &RealDeleteDC) &&
                                 RedirectImport("gdi32.dll", "DeleteObject", &CountedDeleteObject, &RealDeleteObject) &&
                                 RedirectImport("user32.dll", "BeginPaint", &CountedBeginPaint, &RealBeginPaint) &&
                                 RedirectImport("user32.dll", "EndPaint", &CountedEndPaint, &RealEndPaint);
  return redirected;
}

const int CountLineTop = 50;     // where the pane writes its count line
const int CountLineHeight = 20;  // taller than the default font's line

// Pixels, 32 bits each, of rows [top, top + height) of a device context.
std::vector<uint32_t> Rows(HDC source, int width, int top, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  // A DIB section is used because its bits can be read straight from memory once the copy is done.
  HBITMAP dib = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(source);
  HGDIOBJ previous = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, width, height, source, 0, top, SRCCOPY);
  // Makes sure the batched BitBlt has written into bits before they are copied out.
  GdiFlush();
  // With the negative height, row 0 comes first; for example a 400-wide client and 20 rows give
  // 8000 values.
  std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + width * height);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(dib);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;  // the unused byte may differ
  return pixels;
}

class ShellWindows : public ::testing::Test {
 protected:
  // Each test starts from an empty table and a count of 0. The program's window classes are
  // registered before the status pane is made from StatusPaneClassName. StatusPane and InfoPane
  // are the globals the pane code draws into.
  void SetUp() override {
    ASSERT_TRUE(SelectProgramLocale());
    ModuleInstance = GetModuleHandleW(nullptr);
    // The class name is set before RegisterWindowClasses runs.
    lstrcpyW(MainWindowClassName, L"TRVLICMAN");
    RegisterWindowClasses(ModuleInstance);
    EmptyTable();
    AdmittedCount.store(0);
    owner = CreateWindowExW(0, L"STATIC", L"panes", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr,
                            ModuleInstance, nullptr);
    ASSERT_NE(owner, nullptr) << "needs a display (DISPLAY, Xvfb)";
    StatusPane = CreateWindowExW(WS_EX_CLIENTEDGE, StatusPaneClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 200,
                                 owner, nullptr, ModuleInstance, nullptr);
    InfoPane = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                                   ES_READONLY,
                               0, 202, 400, 198, owner, nullptr, ModuleInstance, nullptr);
    ASSERT_NE(StatusPane, nullptr);
    // Paints now, so the first Shown reads a drawn pane.
    UpdateWindow(owner);
    UpdateWindow(StatusPane);
  }
  void TearDown() override {
    // Cleared first, so an armed failure a test left unused cannot hit the cleanup below or a
    // later test.
    StopFailingAllocations();
    EmptyTable();
    AdmittedCount.store(0);
    // Destroying the owner also destroys both child panes. The globals are then cleared so that no
    // stale handles remain.
    if (owner) DestroyWindow(owner);
    StatusPane = InfoPane = nullptr;
  }

  // What the pane shows in its count line now.
  std::vector<uint32_t> Shown() {
    // Dispatches what is queued and forces any pending paint, so the read reflects the latest
    // invalidation.
    Pump();
    RECT client;
    GetClientRect(StatusPane, &client);
    HDC dc = GetDC(StatusPane);
    std::vector<uint32_t> rows = Rows(dc, client.right, CountLineTop, CountLineHeight);
    ReleaseDC(StatusPane, dc);
    return rows;
  }

  // The count line as the pane would draw it for count, drawn apart.
  std::vector<uint32_t> Expected(int32_t count) {
    RECT client;
    GetClientRect(StatusPane, &client);
    HDC screen = GetDC(StatusPane);
    // Draws into an off-screen bitmap the size of the client area. The IDB_STATUS_PICTURE bitmap
    // is stretched over the whole area, then AdmittedCountLine(count) is written at x 0, y
    // CountLineTop on a transparent background. Shown equals this only when the pane paints its
    // count line the same way.
    HDC canvas = CreateCompatibleDC(screen);
    HBITMAP surface = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ previousSurface = SelectObject(canvas, surface);
    HBITMAP picture = LoadBitmapW(ModuleInstance, MAKEINTRESOURCEW(IDB_STATUS_PICTURE));
    HDC pictureDc = CreateCompatibleDC(screen);
    HGDIOBJ previousPicture = SelectObject(pictureDc, picture);
    BITMAP size = {};
    GetObjectW(picture, sizeof size, &size);
    StretchBlt(canvas, 0, 0, client.right, client.bottom, pictureDc, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
    SelectObject(pictureDc, previousPicture);
    DeleteDC(pictureDc);
    DeleteObject(picture);
    // The unique_ptr deletes the string AdmittedCountLine returns; the BSTR made from it is freed
    // with SysFreeString once drawn.
    std::unique_ptr<clsString> line(AdmittedCountLine(count));
    BSTR wide = line->ToBSTR();
    SetBkMode(canvas, TRANSPARENT);
    TextOutW(canvas, 0, CountLineTop, wide, static_cast<int>(SysStringLen(wide)));
    SysFreeString(wide);
    std::vector<uint32_t> rows = Rows(canvas, client.right, CountLineTop, CountLineHeight);
    // The surface is deselected first because GDI does not delete a bitmap still selected into a
    // DC.
    SelectObject(canvas, previousSurface);
    DeleteObject(surface);
    DeleteDC(canvas);
    ReleaseDC(StatusPane, screen);
    return rows;
  }

  // Static because it touches only the global StatusPane.
  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    // With the queue empty, this sends WM_PAINT at once if any part of the pane is still invalid.
    UpdateWindow(StatusPane);
  }

  // The visible popup that parents both panes; it stays null until SetUp creates it, so TearDown
  // destroys only what exists.
  HWND owner = nullptr;
};

TEST_F(ShellWindows, StatusPaneShowsTheCountAfterEachChange) {
  ASSERT_EQ(Shown(), Expected(0)) << "the count line before any change";
  // If counts 0 and 1 drew alike, each comparison below would pass without showing anything.
  ASSERT_NE(Expected(0), Expected(1)) << "the reference drawings do not tell counts apart";

  // As the sessions do it: the count changes, then the table, whose refresh
  // marks the pane for repainting.
  struct Change {
    bool add;
    int32_t id;
    int32_t count;
  };
  // Ids 0, 1 and 2 are added and then removed as 1, 0, 2, so the count climbs to 3 and falls back
  // to 0.
  const Change changes[] = {{true, 0, 1}, {true, 1, 2}, {true, 2, 3}, {false, 1, 2}, {false, 0, 1}, {false, 2, 0}};
  for (const Change& change : changes) {
    AdmittedCount.store(change.count);
    if (change.add) {
      AddConnectedSystem(MakeRecord("WS" + std::to_string(change.id), "10.0.0.7", change.id));
    } else {
      RemoveConnectedSystem(change.id);
    }
    EXPECT_EQ(Shown(), Expected(change.count)) << "after " << (change.add ? "adding " : "removing ") << change.id;
  }
}

TEST_F(ShellWindows, RepaintsLeaveNoGdiObjectsBehind) {
  // Paints left pending from SetUp happen before the baselines are taken.
  Pump();
  ASSERT_TRUE(CountGdiObjects()) << "the program's GDI imports were not found";
  const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  const long liveBefore = LiveGdiObjects.load();
  // Each pass invalidates the whole pane with erasing, and UpdateWindow paints it synchronously,
  // giving 200 complete paints.
  for (int i = 0; i < 200; ++i) {
    InvalidateRect(StatusPane, nullptr, TRUE);
    UpdateWindow(StatusPane);
  }
  const DWORD after = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  // A count this high shows the hooks saw the repaints' own objects.
  EXPECT_GT(GdiObjectsMade.load(), 200) << "the repaints made no objects: nothing was counted";
  // Net creations minus deletions must be back where they were.
  EXPECT_EQ(LiveGdiObjects.load(), liveBefore) << "objects made and not deleted by 200 repaints";
  // Where the platform counts a process's objects (Wine does not), it must agree.
  EXPECT_EQ(after, before);
}

TEST_F(ShellWindows, PaintWithoutMemoryEndsThePaint) {
  Pump();
  ASSERT_TRUE(CountGdiObjects()) << "the program's imports were not found";
  const long liveBefore = LiveGdiObjects.load();
  const long begunBefore = PaintsBegun.load();
  const long endedBefore = PaintsEnded.load();
  // A nonzero count, so the paint has a count line to build.
  AdmittedCount.store(4);
  // Fails exactly one allocation, and only one the size of a clsString.
  FailAllocations(1, sizeof(clsString));  // the count line's string
  InvalidateRect(StatusPane, nullptr, TRUE);
  UpdateWindow(StatusPane);
  // Zero left means the paint made that allocation and it failed.
  EXPECT_EQ(AllocationFailuresLeft(), 0) << "the paint did not allocate its count line";
  RECT pending;
  // False means no region is still invalid, so the failing paint left the pane validated.
  EXPECT_FALSE(GetUpdateRect(StatusPane, &pending, FALSE)) << "the failed paint left the pane to paint";
  // Exactly one BeginPaint, and one EndPaint to match it, during the failing UpdateWindow.
  EXPECT_EQ(PaintsBegun.load() - begunBefore, 1);
  EXPECT_EQ(PaintsEnded.load() - endedBefore, 1) << "the failed paint did not end";
  EXPECT_EQ(LiveGdiObjects.load(), liveBefore) << "the failed paint left objects behind";
  // The next paint draws as usual.
  InvalidateRect(StatusPane, nullptr, TRUE);
  // The failure is used up, so this repaint draws count 4 as usual.
  EXPECT_EQ(Shown(), Expected(4));
}

TEST_F(ShellWindows, HelpCommandWithoutMemoryReturns) {
  // A size of 0 fails the very next allocation of any size.
  FailAllocations(1, 0);
  // The bad_alloc must not leave OpenHelpContents.
  EXPECT_NO_THROW(OpenHelpContents(owner));
  EXPECT_EQ(AllocationFailuresLeft(), 0) << "the help command did not allocate";
}

}  // namespace
