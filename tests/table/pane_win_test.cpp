// The information pane as a real read-only multi-line EDIT control.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "platform/locale.h"
#include "table/panes.h"
#include "table_fixture.h"

namespace {

std::wstring PaneText() {
  int length = GetWindowTextLengthW(InfoPane);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(InfoPane, &text[0], length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

class PaneWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectProgramLocale());
    EmptyTable();
    owner = CreateWindowExW(0, L"STATIC", L"panes", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr) << "needs a display (DISPLAY, Xvfb)";
    StatusPane = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 100, owner, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    // The styles of the program's information pane: both scroll bars, so no
    // word wrap.
    InfoPane = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"Starting text\r\n",
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                                   ES_READONLY,
                               0, 100, 400, 80, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(InfoPane, nullptr);
  }
  void TearDown() override {
    EmptyTable();
    if (owner) DestroyWindow(owner);
    StatusPane = InfoPane = nullptr;
  }
  HWND owner = nullptr;
};

struct PaneCase {
  const char* title;
  std::vector<SessionRecord> added;
  std::vector<int32_t> removed;
  std::wstring pane;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PaneCase& c, std::ostream* os) { *os << c.title; }

class PaneAfterChanges : public PaneWindow, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(PaneAfterChanges, HoldsHeadingAndEntries) {
  for (const SessionRecord& record : GetParam().added) AddConnectedSystem(record);
  for (int32_t id : GetParam().removed) RemoveConnectedSystem(id);
  ShowConnectedSystemsNow();
  EXPECT_EQ(PaneText(), GetParam().pane);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaneAfterChanges,
    ::testing::Values(
        PaneCase{"OneEntry", {MakeRecord("WS1", "10.0.0.7", 0)}, {},
                 L"Connected Systems:\r\n\r\nWS1  (10.0.0.7)\n\r\n\r"},
        PaneCase{"RemoveMiddleOfThree",
                 {MakeRecord("A", "10.0.0.1", 0), MakeRecord("B", "10.0.0.2", 1), MakeRecord("C", "10.0.0.3", 2)},
                 {1},
                 L"Connected Systems:\r\n\r\nA  (10.0.0.1)\n\r\n\rC  (10.0.0.3)\n\r\n\r"},
        PaneCase{"LastRemovedLeavesHeading", {MakeRecord("WS1", "10.0.0.7", 0)}, {0}, L"Connected Systems:\r\n\r\n"},
        PaneCase{"E9IsEAcute", {MakeRecord("Caf\xE9", "10.0.0.7", 0)}, {},
                 L"Connected Systems:\r\n\r\nCaf\u00E9  (10.0.0.7)\n\r\n\r"},
        PaneCase{"EmptyName", {MakeRecord("", "10.0.0.7", 0)}, {}, L"Connected Systems:\r\n\r\n  (10.0.0.7)\n\r\n\r"}),
    [](const ::testing::TestParamInfo<PaneCase>& info) { return std::string(info.param.title); });

TEST_F(PaneWindow, LastEntryIsVisibleAfterEachRefresh) {
  RECT client;
  GetClientRect(InfoPane, &client);
  for (int32_t id = 0; id < 40; ++id) {
    // Long names: lines wider than the pane, which must not wrap.
    const std::string name = "WS" + std::to_string(id) + std::string(80, 'x');
    AddConnectedSystem(MakeRecord(name, "10.0.0.7", id));
    ShowConnectedSystemsNow();
    const std::wstring text = PaneText();
    const size_t last = text.rfind(std::wstring(name.begin(), name.end()));
    ASSERT_NE(last, std::wstring::npos);
    // Where the last entry's first character is drawn, in the pane's client area.
    const LRESULT position = SendMessageW(InfoPane, EM_POSFROMCHAR, static_cast<WPARAM>(last), 0);
    const int y = static_cast<short>(HIWORD(position));
    EXPECT_GE(y, 0) << "entry " << id << " is above the view";
    EXPECT_LT(y, client.bottom) << "entry " << id << " is below the view";
  }
  // 40 entries of three lines each do not fit: the view has moved down.
  EXPECT_GT(SendMessageW(InfoPane, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

// The pane's owner as the main window treats it: its procedure hands the
// change notice and the refresh timer to the pane.
LRESULT CALLBACK RefreshingOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == ConnectedSystemsChanged) {
    OnConnectedSystemsChanged(window);
    return 0;
  }
  if (message == WM_TIMER && OnRefreshTimer(window, wParam)) return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Handles what the GUI thread has, until nothing has come for quietMs.
void PumpUntilQuiet(DWORD quietMs) {
  ULONGLONG last = GetTickCount64();
  while (GetTickCount64() - last < quietMs) {
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
      last = GetTickCount64();
    } else {
      Sleep(5);
    }
  }
}

TEST_F(PaneWindow, BurstIsShownOnceItEnds) {
  WNDCLASSW ownerClass = {};
  ownerClass.lpfnWndProc = RefreshingOwnerProc;
  ownerClass.hInstance = GetModuleHandleW(nullptr);
  ownerClass.lpszClassName = L"TrvRefreshingOwner";
  RegisterClassW(&ownerClass);
  HWND refreshing = CreateWindowExW(0, L"TrvRefreshingOwner", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(refreshing, nullptr);
  SetParent(InfoPane, refreshing);
  ShowConnectedSystemsNow();
  PumpUntilQuiet(200);  // whatever the earlier cases left

  std::wstring expected = L"Connected Systems:\r\n\r\n";
  for (int32_t id = 0; id < 300; ++id) AddConnectedSystem(MakeRecord("WS" + std::to_string(id), "10.0.0.7", id));
  for (int32_t id = 0; id < 300; id += 2) RemoveConnectedSystem(id);
  for (int32_t id = 1; id < 300; id += 2) expected += L"WS" + std::to_wstring(id) + L"  (10.0.0.7)\n\r\n\r";
  // 450 changes, one notice: the GUI thread is not handed a render per change.
  MSG message;
  int notices = 0;
  while (PeekMessageW(&message, refreshing, ConnectedSystemsChanged, ConnectedSystemsChanged, PM_REMOVE)) {
    ++notices;
    DispatchMessageW(&message);
  }
  EXPECT_EQ(notices, 1);
  PumpUntilQuiet(300);
  EXPECT_EQ(PaneText(), expected);

  // A change right after a refresh waits for the timer, and is then shown.
  RemoveConnectedSystem(1);
  ShowConnectedSystemsNow();
  RemoveConnectedSystem(3);
  PumpUntilQuiet(300);
  expected.erase(expected.find(L"WS3  "), std::wstring(L"WS3  (10.0.0.7)\n\r\n\r").size());
  expected.erase(expected.find(L"WS1  "), std::wstring(L"WS1  (10.0.0.7)\n\r\n\r").size());
  EXPECT_EQ(PaneText(), expected);

  SetParent(InfoPane, owner);
  DestroyWindow(refreshing);
}

struct AppendCase {
  const char* title;
  const wchar_t* before;
  const char* appended;
  std::wstring after;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.title; }

class PaneAppend : public PaneWindow, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(PaneAppend, AppendsConvertedText) {
  SetWindowTextW(InfoPane, GetParam().before);
  SetInfoWindowText(GetParam().appended);
  EXPECT_EQ(PaneText(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaneAppend,
    ::testing::Values(AppendCase{"NullOnEmpty", L"", nullptr, L""},
                      AppendCase{"EmptyOnEmpty", L"", "", L""},
                      AppendCase{"NullKeepsText", L"abc\r\n", nullptr, L"abc\r\n"},
                      AppendCase{"Appends", L"abc", "def", L"abcdef"},
                      AppendCase{"WideTextSurvives", L"\u00E9t\u00E9 ", "\xE9", L"\u00E9t\u00E9 \u00E9"}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.title); });

}  // namespace
