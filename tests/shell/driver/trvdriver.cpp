// Looks at and steers the running program from outside, the way a user or the
// system would: finds its window, reads its panes, sends commands, dismisses
// message boxes, reads the registry, and plays workstations on TCP port 55555.
// Each command prints what it saw and exits 0 when the check holds, 1 when it
// does not, 2 on a usage error.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t ClassName[] = L"TRVLICMAN";
const wchar_t Title[] = L"Torvane License Manager";
const int InfoPaneId = 111;
const wchar_t SettingsKey[] = L"SOFTWARE\\TRVLICMAN\\KEY";
const wchar_t RunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t RunValue[] = L"TorvaneLicenseManager";
const UINT TrayMessage = WM_USER + 200;
const DWORD SendTimeoutMs = 5000;

// "\r" and "\n" written as in C, so that texts can be passed and printed on one line.
std::wstring Escape(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\r') out += L"\\r";
    else if (c == L'\n') out += L"\\n";
    else if (c == L'\\') out += L"\\\\";
    else out += c;
  }
  return out;
}

std::wstring Unescape(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 1 < text.size()) {
      const wchar_t next = text[++i];
      out += next == L'r' ? L'\r' : next == L'n' ? L'\n' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// NUL-terminated UTF-8: what the scripts compare with.
std::string Utf8(const std::wstring& text) {
  std::string utf8(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
  return utf8;
}

void Print(const std::wstring& text) {
  std::printf("%s\n", Utf8(text).c_str());
  std::fflush(stdout);
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<char>(c);
  return out;
}

// Polls condition until it holds or seconds have passed; waiting only, the
// checks themselves never depend on how long something took.
template <class Condition>
bool WaitFor(double seconds, Condition condition) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(100);
  }
}

HWND MainWindow() { return FindWindowW(ClassName, Title); }

bool WindowText(HWND window, std::wstring& text) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, SendTimeoutMs, &length)) return false;
  std::vector<wchar_t> buffer(length + 1);
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_ABORTIFHUNG, SendTimeoutMs, &copied))
    return false;
  text.assign(buffer.data(), copied);
  return true;
}

bool InfoText(std::wstring& text) {
  HWND window = MainWindow();
  if (!window) return false;
  HWND pane = GetDlgItem(window, InfoPaneId);
  return pane && WindowText(pane, text);
}

// The GUI thread answers sent messages only once it pumps them, which it first
// does in the message loop (or in a modal loop).
bool Answers(HWND window) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &ignored) != 0;
}

int WaitReady(double seconds) {
  std::wstring text;
  const bool ready = WaitFor(seconds, [&] {
    HWND window = MainWindow();
    return window && InfoText(text) && !text.empty() && Answers(window) && !IsWindowVisible(window);
  });
  Print(ready ? L"ready" : L"not ready");
  return ready ? 0 : 1;
}

int ExpectInfo(const std::wstring& expected, double seconds) {
  std::wstring text;
  const bool same = WaitFor(seconds, [&] { return InfoText(text) && text == expected; });
  Print(same ? L"same" : L"information pane: \"" + Escape(text) + L"\", expected \"" + Escape(expected) + L"\"");
  return same ? 0 : 1;
}

int ExpectVisible(bool visible, double seconds) {
  const bool same = WaitFor(seconds, [&] {
    HWND window = MainWindow();
    return window && (IsWindowVisible(window) != FALSE) == visible;
  });
  Print(std::wstring(L"visible: ") + ((IsWindowVisible(MainWindow()) != FALSE) ? L"1" : L"0"));
  return same ? 0 : 1;
}

int PostToMain(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = MainWindow();
  if (!window) {
    Print(L"no main window");
    return 1;
  }
  return PostMessageW(window, message, wParam, lParam) ? 0 : 1;
}

// Reads the check state through menu_probe.dll, hooked into the program's GUI
// thread; GetMenuState on another process's menu fails under Wine.
int MenuChecked(UINT command) {
  HWND window = MainWindow();
  if (!window) {
    Print(L"no main window");
    return 1;
  }
  wchar_t probePath[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, probePath, MAX_PATH + 1);
  wchar_t* slash = wcsrchr(probePath, L'\\');
  if (slash) slash[1] = L'\0';
  wcscat(probePath, L"menu_probe.dll");
  HMODULE probe = LoadLibraryW(probePath);
  HOOKPROC hook = probe ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(probe, "MenuProbeHook"))) : nullptr;
  HHOOK installed =
      hook ? SetWindowsHookExW(WH_CALLWNDPROC, hook, probe, GetWindowThreadProcessId(window, nullptr)) : nullptr;
  if (!installed) {
    Print(L"menu probe not installed, error " + std::to_wstring(GetLastError()) + (probe ? L"" : L" (no dll)"));
    return 3;
  }
  SetPropW(window, L"TrvDriverMenuState", nullptr);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, RegisterWindowMessageW(L"TrvDriverMenuProbe"), command, 0, SMTO_ABORTIFHUNG,
                      SendTimeoutMs, &ignored);
  const ULONG_PTR answer = reinterpret_cast<ULONG_PTR>(GetPropW(window, L"TrvDriverMenuState"));
  UnhookWindowsHookEx(installed);
  if (answer < 2) {
    Print(L"menu unreadable");
    return 3;
  }
  Print(answer == 3 ? L"1" : L"0");
  return 0;
}

struct BoxSearch {
  std::wstring caption;
  std::wstring text;
  HWND found;
};

BOOL CALLBACK MatchStatic(HWND child, LPARAM context) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(context);
  wchar_t className[32] = {};
  GetClassNameW(child, className, 32);
  std::wstring text;
  if (_wcsicmp(className, L"Static") == 0 && WindowText(child, text) && text == search->text) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK MatchBox(HWND window, LPARAM context) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(context);
  wchar_t caption[256] = {};
  GetWindowTextW(window, caption, 256);
  if (!IsWindowVisible(window) || search->caption != caption) return TRUE;
  if (search->text == L"*") {  // any text: the system's own wording varies
    search->found = window;
    return FALSE;
  }
  BoxSearch inner = {search->caption, search->text, nullptr};
  EnumChildWindows(window, MatchStatic, reinterpret_cast<LPARAM>(&inner));
  if (inner.found) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindBox(const std::wstring& caption, const std::wstring& text) {
  BoxSearch search = {caption, text, nullptr};
  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Finds the message box and presses its OK button.
int DismissBox(const std::wstring& caption, const std::wstring& text, double seconds) {
  HWND box = nullptr;
  if (!WaitFor(seconds, [&] { return (box = FindBox(caption, text)) != nullptr; })) {
    Print(L"no box \"" + caption + L"\" saying \"" + Escape(text) + L"\"");
    return 1;
  }
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  const bool gone = WaitFor(seconds, [&] { return !IsWindow(box); });
  Print(gone ? L"dismissed" : L"box stayed");
  return gone ? 0 : 1;
}

int ExpectNoBox(const std::wstring& caption) {
  const bool found = FindBox(caption, L"*") != nullptr;
  Print(found ? L"a box is open" : L"no box");
  return found ? 1 : 0;
}

// Prints every visible dialog box: its caption and the texts in it. For the
// record when a start-up goes wrong.
BOOL CALLBACK PrintStatic(HWND child, LPARAM) {
  wchar_t className[32] = {};
  GetClassNameW(child, className, 32);
  std::wstring text;
  if (_wcsicmp(className, L"Static") == 0 && WindowText(child, text) && !text.empty()) Print(L"  " + Escape(text));
  return TRUE;
}

BOOL CALLBACK PrintBox(HWND window, LPARAM) {
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (!IsWindowVisible(window) || wcscmp(className, L"#32770") != 0) return TRUE;
  wchar_t caption[256] = {};
  GetWindowTextW(window, caption, 256);
  Print(std::wstring(L"box \"") + caption + L"\":");
  EnumChildWindows(window, PrintStatic, 0);
  return TRUE;
}

int DescribeBoxes() {
  EnumWindows(PrintBox, 0);
  return 0;
}

// Keeps one Windows process alive on the desktop until killed. Wine ends its
// system processes when the last program ends and starts them again with the
// next one, which then hands them its output: a test runner reading that
// output would wait for them. A holder started first, with its output
// elsewhere, keeps them running.
int Hold() {
  GetDesktopWindow();
  for (;;) Sleep(INFINITE);
}

// Opens a dialog by its command, prints one control's text, closes it with Escape's command.
int DialogText(UINT command, const std::wstring& title, int control, double seconds) {
  if (PostToMain(WM_COMMAND, command, 0) != 0) return 1;
  HWND dialog = nullptr;
  // Shown only after WM_INITDIALOG has filled it in.
  if (!WaitFor(seconds, [&] { return (dialog = FindWindowW(L"#32770", title.c_str())) && IsWindowVisible(dialog); })) {
    Print(L"no dialog \"" + title + L"\"");
    return 1;
  }
  std::wstring text;
  HWND item = GetDlgItem(dialog, control);
  const bool read = item && WindowText(item, text);
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  const bool gone = WaitFor(seconds, [&] { return !IsWindow(dialog); });
  Print(Escape(text));
  return read && gone ? 0 : 1;
}

struct TitleSearch {
  std::wstring prefix;
  std::vector<HWND> found;
};

BOOL CALLBACK MatchTitlePrefix(HWND window, LPARAM context) {
  TitleSearch* search = reinterpret_cast<TitleSearch*>(context);
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  if (IsWindowVisible(window) && std::wstring(title).compare(0, search->prefix.size(), search->prefix) == 0)
    search->found.push_back(window);
  return TRUE;
}

// What a press answered: a wizard page by its header (the modern UI's title
// control), a message box by its text.
std::wstring PressedOn(HWND window) {
  const int PageHeader = 1037, MessageBoxText = 0xFFFF;
  std::wstring text;
  if (HWND header = GetDlgItem(window, PageHeader)) {
    WindowText(header, text);
    return text;
  }
  // A box just shown may not answer at once; its text is worth a short wait.
  if (HWND box = GetDlgItem(window, MessageBoxText))
    WaitFor(2, [&] { return WindowText(box, text) && !text.empty(); });
  return L"box: " + text;
}

// Walks a setup wizard (the visible windows whose titles start with
// titlePrefix: the wizard and its message boxes) through: presses a default
// button (id 1: I Agree, Install, OK, Close) whenever one is enabled, until
// they have gone. Prints the outcome, then what was answered, in order.
int ClickThrough(const std::wstring& titlePrefix, double seconds) {
  bool seen = false;
  int pressed = 0;
  std::wstring answered, last;
  const bool gone = WaitFor(seconds, [&] {
    TitleSearch search = {titlePrefix, {}};
    EnumWindows(MatchTitlePrefix, reinterpret_cast<LPARAM>(&search));
    if (search.found.empty()) return seen;
    seen = true;
    for (HWND window : search.found) {
      HWND button = GetDlgItem(window, IDOK);
      if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button)) continue;
      const std::wstring what = PressedOn(window);
      // A page pressed twice (its button came back before the next page) counts once.
      if (what != last) answered += (answered.empty() ? L"" : L"|") + what;
      last = what;
      PostMessageW(button, BM_CLICK, 0, 0);
      ++pressed;
      Sleep(400);  // the next page first
      break;
    }
    return false;
  });
  Print(!seen ? L"no window \"" + titlePrefix + L"\"" : gone ? L"done" : L"still open after " + std::to_wstring(pressed) + L" presses");
  Print(Escape(answered));
  return gone ? 0 : 1;
}

int RegGetDword(const wchar_t* name) {
  DWORD value = 0, size = sizeof(value), type = 0;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    Print(L"no key");
    return 0;
  }
  LONG read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) Print(L"missing");
  else if (type != REG_DWORD || size != 4) Print(L"not a REG_DWORD");
  else Print(std::to_wstring(value));
  return 0;
}

int RegSetDword(const wchar_t* name, DWORD value) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 1;
  LONG written = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
  return written == ERROR_SUCCESS ? 0 : 1;
}

int RegDeleteValue(const wchar_t* keyPath, const wchar_t* name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  LONG deleted = RegDeleteValueW(key, name);
  RegCloseKey(key);
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? 0 : 1;
}

int RegDeleteSettingsKey() {
  LONG deleted = RegDeleteKeyW(HKEY_LOCAL_MACHINE, SettingsKey);
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? 0 : 1;
}

int RegRun() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    Print(L"no run key");
    return 1;
  }
  wchar_t data[600] = {};
  DWORD type = 0, size = sizeof(data) - sizeof(wchar_t);
  LONG read = RegQueryValueExW(key, RunValue, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) {
    Print(L"missing");
    return 0;
  }
  Print(std::wstring(type == REG_SZ ? L"REG_SZ " : L"other ") + std::to_wstring(size) + L" " + data);
  return 0;
}

// Every value of a key under HKEY_LOCAL_MACHINE, one a line: name|type|data.
int RegValues(const wchar_t* keyPath) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    Print(L"no key");
    return 0;
  }
  DWORD index = 0;
  for (;; ++index) {
    wchar_t name[256] = {};
    BYTE data[2048] = {};
    DWORD nameLength = 256, type = 0, size = sizeof(data) - sizeof(wchar_t);
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::wstring line = std::wstring(name) + L"|";
    if (type == REG_SZ) line += L"REG_SZ|" + std::wstring(reinterpret_cast<wchar_t*>(data));
    else if (type == REG_DWORD && size == 4) line += L"REG_DWORD|" + std::to_wstring(*reinterpret_cast<DWORD*>(data));
    else line += L"type " + std::to_wstring(type) + L"|" + std::to_wstring(size) + L" bytes";
    Print(line);
  }
  if (index == 0) Print(L"no values");
  RegCloseKey(key);
  return 0;
}

// The executable file of the process that owns the main window.
int ProgramPath() {
  DWORD pid = 0;
  HWND window = MainWindow();
  if (!window || !GetWindowThreadProcessId(window, &pid)) {
    Print(L"no program");
    return 1;
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = MAX_PATH + 1;
  const bool read = process && QueryFullProcessImageNameW(process, 0, path, &length);
  if (process) CloseHandle(process);
  Print(read ? path : L"unreadable");
  return read ? 0 : 1;
}

int ExecutablePathOf(const wchar_t* path) {
  wchar_t full[MAX_PATH + 1] = {};
  GetFullPathNameW(path, MAX_PATH + 1, full, nullptr);
  Print(full);
  return 0;
}

int WindowRect() {
  RECT r;
  HWND window = MainWindow();
  if (!window || !GetWindowRect(window, &r)) return 1;
  std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  return 0;
}

bool FileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Holds UDP or TCP port 55555 until stopFile appears (at most five minutes).
int HoldPort(const std::wstring& protocol, const wchar_t* stopFile) {
  const bool udp = protocol == L"udp";
  SOCKET s = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, udp ? IPPROTO_UDP : IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(55555);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      (!udp && listen(s, 5) != 0)) {
    Print(L"could not hold the port");
    return 1;
  }
  Print(L"held");
  WaitFor(300, [&] { return FileExists(stopFile); });
  closesocket(s);
  return 0;
}

// ---- workstations ----

const int FrameSize = 1024;

unsigned char Reverse(unsigned char b) {
  unsigned char r = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (b & (1u << bit)) r |= static_cast<unsigned char>(0x80u >> bit);
  return r;
}

struct Workstation {
  SOCKET socket = INVALID_SOCKET;
};

bool SendText(Workstation& w, const std::string& text) {
  unsigned char frame[FrameSize] = {};
  for (size_t i = 0; i < text.size() && i < FrameSize; ++i) frame[i] = Reverse(static_cast<unsigned char>(text[i]));
  return send(w.socket, reinterpret_cast<char*>(frame), FrameSize, 0) == FrameSize;
}

// One whole answer frame; the keep-alive answer comes unencoded.
bool ReceiveAnswer(Workstation& w, std::string& text, bool encoded) {
  unsigned char frame[FrameSize] = {};
  int have = 0;
  while (have < FrameSize) {
    int got = recv(w.socket, reinterpret_cast<char*>(frame) + have, FrameSize - have, 0);
    if (got <= 0) return false;
    have += got;
  }
  text.clear();
  for (int i = 0; i < FrameSize; ++i) {
    unsigned char c = encoded ? Reverse(frame[i]) : frame[i];
    if (c == 0) break;
    text += static_cast<char>(c);
  }
  return true;
}

bool Connect(Workstation& w, const char* host) {
  w.socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  DWORD timeout = 20000;
  setsockopt(w.socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), sizeof(timeout));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(55555);
  inet_pton(AF_INET, host, &address.sin_addr);
  return w.socket != INVALID_SOCKET && connect(w.socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool Join(Workstation& w, const char* host, const std::string& name, const std::string& tag) {
  std::string answer;
  if (!Connect(w, host) || !SendText(w, "ADDUSER~V2.00~" + name + "~" + tag) || !ReceiveAnswer(w, answer, true)) {
    std::printf("%s: no answer to the join request\n", name.c_str());
    return false;
  }
  if (answer.compare(0, 7 + tag.size(), "ADDED~" + tag + "~") != 0) {
    std::printf("%s: join answered \"%s\"\n", name.c_str(), answer.c_str());
    return false;
  }
  return true;
}

void Close(Workstation& w) {
  if (w.socket != INVALID_SOCKET) closesocket(w.socket);
  w.socket = INVALID_SOCKET;
}

std::wstring Entry(const std::string& name, const char* host) {
  std::wstring entry;
  for (char c : name) entry += static_cast<unsigned char>(c);
  entry += L"  (";
  for (const char* c = host; *c; ++c) entry += static_cast<wchar_t>(*c);
  entry += L")\n\r\n\r";
  return entry;
}

// Workstations join and leave one step at a time; after each step the
// information pane must list exactly the admitted ones, in admission order.
int Sessions(const char* host) {
  const std::wstring heading = L"Connected Systems:\r\n\r\n";
  enum Action { JoinStep, ExitStep, CloseStep, KeepAliveStep };
  struct Step {
    Action action;
    int workstation;
    std::vector<int> listed;  // who the pane shows afterwards, in order
  };
  const char* names[] = {"WS-ALPHA", "WS-BRAVO", "WS-CHARLIE"};
  const Step steps[] = {
      {JoinStep, 0, {0}},        {JoinStep, 1, {0, 1}},  {JoinStep, 2, {0, 1, 2}}, {KeepAliveStep, 1, {0, 1, 2}},
      {ExitStep, 1, {0, 2}},     {CloseStep, 2, {0}},    {ExitStep, 0, {}},
  };
  Workstation stations[3];
  int failures = 0;
  int number = 0;
  for (const Step& step : steps) {
    ++number;
    Workstation& w = stations[step.workstation];
    const std::string name = names[step.workstation];
    bool done = true;
    std::string answer;
    switch (step.action) {
      case JoinStep:
        done = Join(w, host, name, "TAG" + std::to_string(step.workstation));
        break;
      case KeepAliveStep:
        done = SendText(w, "ALIVE") && ReceiveAnswer(w, answer, false) && answer == "_";
        break;
      case ExitStep:
        done = SendText(w, "EXIT");
        Close(w);
        break;
      case CloseStep:
        Close(w);
        break;
    }
    std::wstring expected = heading;
    for (int listed : step.listed) expected += Entry(names[listed], host);
    if (!done || ExpectInfo(expected, 20) != 0) {
      std::printf("step %d (%s) failed\n", number, name.c_str());
      ++failures;
    }
  }
  for (Workstation& w : stations) Close(w);
  std::printf("%s\n", failures ? "FAIL" : "sessions: ok");
  return failures ? 1 : 0;
}

// A site starting at once: `joins` workstations join from `threads` threads
// together, then every other one in admission order leaves. The pane must then
// hold exactly the heading and the ones left, in admission order.
struct BurstStation {
  Workstation w;
  std::string name;
  long id = -1;  // from the join answer; -1 while not admitted
};

struct BurstShare {
  const char* host;
  std::vector<BurstStation>* stations;
  size_t first, step;
};

DWORD WINAPI JoinShare(void* argument) {
  const BurstShare& share = *static_cast<BurstShare*>(argument);
  for (size_t i = share.first; i < share.stations->size(); i += share.step) {
    BurstStation& s = (*share.stations)[i];
    std::string answer;
    if (!Connect(s.w, share.host) || !SendText(s.w, "ADDUSER~V2.00~" + s.name + "~B") ||
        !ReceiveAnswer(s.w, answer, true) || answer.compare(0, 8, "ADDED~B~") != 0)
      continue;
    s.id = std::strtol(answer.c_str() + 8, nullptr, 10);
  }
  return 0;
}

int Burst(const char* host, int joins, double seconds) {
  const size_t threads = 8;
  std::vector<BurstStation> stations(static_cast<size_t>(joins));
  for (size_t i = 0; i < stations.size(); ++i) {
    // Names of varied length, one with a Windows-1252 letter.
    stations[i].name = "WS" + std::to_string(i) + std::string(i % 7, '-') + (i % 100 == 0 ? "\xE9" : "");
  }
  std::vector<BurstShare> shares(threads);
  std::vector<HANDLE> running;
  for (size_t t = 0; t < threads; ++t) {
    shares[t] = {host, &stations, t, threads};
    if (HANDLE thread = CreateThread(nullptr, 0, JoinShare, &shares[t], 0, nullptr)) running.push_back(thread);
  }
  for (HANDLE thread : running) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  std::vector<BurstStation*> admitted;
  for (BurstStation& s : stations)
    if (s.id >= 0) admitted.push_back(&s);
  std::printf("admitted %u of %d\n", static_cast<unsigned>(admitted.size()), joins);
  int failures = admitted.size() == stations.size() && running.size() == threads ? 0 : 1;
  std::sort(admitted.begin(), admitted.end(), [](const BurstStation* a, const BurstStation* b) { return a->id < b->id; });
  std::wstring expected = L"Connected Systems:\r\n\r\n";
  for (size_t i = 0; i < admitted.size(); ++i) {
    if (i % 2 == 0) {
      SendText(admitted[i]->w, "EXIT");
      Close(admitted[i]->w);
    } else {
      expected += Entry(admitted[i]->name, host);
    }
  }
  if (ExpectInfo(expected, seconds) != 0) ++failures;
  for (BurstStation& s : stations) {
    if (s.w.socket != INVALID_SOCKET) SendText(s.w, "EXIT");
    Close(s.w);
  }
  std::printf("%s\n", failures ? "FAIL" : "burst: ok");
  return failures ? 1 : 0;
}

// Joins the named workstations and keeps them admitted until stopFile appears.
int HoldWorkstations(const char* host, const wchar_t* stopFile, const std::vector<std::string>& names) {
  std::vector<Workstation> stations(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    if (!Join(stations[i], host, names[i], "T" + std::to_string(i))) return 1;
  Print(L"joined");
  ULONGLONG lastKeepAlive = GetTickCount64();
  WaitFor(300, [&] {
    if (GetTickCount64() - lastKeepAlive > 10000) {
      std::string answer;
      for (Workstation& w : stations)
        if (SendText(w, "ALIVE")) ReceiveAnswer(w, answer, false);
      lastKeepAlive = GetTickCount64();
    }
    return FileExists(stopFile);
  });
  for (Workstation& w : stations) {
    SendText(w, "EXIT");
    Close(w);
  }
  return 0;
}

// Waits for the program to end and prints the code it ended with. The
// wineserver may kill a program's Unix side after the program has ended, and
// then only a handle held here still knows that code.
int ExitCode(double seconds) {
  DWORD pid = 0;
  HWND window = MainWindow();
  if (!window || !GetWindowThreadProcessId(window, &pid)) {
    Print(L"no program");
    return 1;
  }
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) {
    Print(L"cannot open the program");
    return 1;
  }
  Print(L"watching");
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(seconds * 1000)) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process, &code);
  CloseHandle(process);
  Print(ended ? std::to_wstring(code) : L"still running");
  return ended ? 0 : 1;
}

// Files of type extension open with this driver's record-open, which writes
// the path it was asked to open into record (UTF-8): the test's file viewer.
int OpenWithDriver(const wchar_t* extension, const wchar_t* record) {
  wchar_t driver[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, driver, MAX_PATH + 1);
  const std::wstring type = L"trvtest.viewer";
  const std::wstring command = L"\"" + std::wstring(driver) + L"\" record-open \"" + record + L"\" \"%1\"";
  const std::wstring classes = L"Software\\Classes\\";
  auto setDefault = [](const std::wstring& path, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return false;
    const bool set = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
  };
  if (!setDefault(classes + extension, type) || !setDefault(classes + type + L"\\shell\\open\\command", command)) {
    Print(L"could not register the viewer");
    return 1;
  }
  Print(L"registered");
  return 0;
}

int RecordOpen(const wchar_t* record, const wchar_t* opened) {
  FILE* file = _wfopen(record, L"wb");
  if (!file) return 1;
  std::fprintf(file, "%s\n", Utf8(opened).c_str());
  std::fclose(file);
  return 0;
}

// ---- a stand-in notification area ----

// Wine's Shell_NotifyIconW hands the icon to the top-level window of class
// "Shell_TrayWnd" as WM_COPYDATA: dwData is the NIM_ code, lpData this
// structure (Wine 8's layout), followed by the icon's bitmap bits. The
// structure's cbSize is not passed on.
struct TrayRecord {
  LONG window;
  UINT id;
  UINT flags;
  UINT callbackMessage;
  WCHAR tip[128];
  DWORD state;
  DWORD stateMask;
  WCHAR info[256];
  UINT timeoutOrVersion;
  WCHAR infoTitle[64];
  DWORD infoFlags;
  GUID guid;
  UINT iconWidth, iconHeight, iconPlanes, iconBpp;
};

struct TrayStandIn {
  std::wstring log;
  std::wstring refuseFile;  // while it exists, every call is answered as failed
  std::wstring stopFile;
};
TrayStandIn* Standing = nullptr;

void AppendLine(const std::wstring& path, const std::wstring& line) {
  if (FILE* file = _wfopen(path.c_str(), L"a")) {
    std::fprintf(file, "%s\n", Utf8(line).c_str());
    std::fclose(file);
  }
}

LRESULT CALLBACK TrayStandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const bool refused = FileExists(Standing->refuseFile.c_str());
    std::wstring line = copy->dwData == NIM_ADD ? L"ADD" : copy->dwData == NIM_DELETE ? L"DELETE"
                                                                                       : L"NIM_" + std::to_wstring(copy->dwData);
    if (copy->cbData >= sizeof(TrayRecord)) {
      const TrayRecord* record = static_cast<const TrayRecord*>(copy->lpData);
      const HWND main = MainWindow();
      std::wstring tip(record->tip, wcsnlen(record->tip, 128));
      line += L" window=" + std::wstring(main && record->window == HandleToLong(main) ? L"main" : L"other") +
              L" uID=" + std::to_wstring(record->id) + L" uFlags=" + std::to_wstring(record->flags) +
              L" uCallbackMessage=" + std::to_wstring(record->callbackMessage) + L" icon=" +
              std::to_wstring(record->iconWidth) + L"x" + std::to_wstring(record->iconHeight) + L" tip=" + tip;
    } else {
      line += L" short data (" + std::to_wstring(copy->cbData) + L" bytes)";
    }
    if (refused) line += L" refused";
    AppendLine(Standing->log, line);
    return refused ? FALSE : TRUE;
  }
  if (message == WM_TIMER && FileExists(Standing->stopFile.c_str())) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Stands in for the notification area until stopFile appears (at most ten minutes).
int TrayStandInRun(const wchar_t* log, const wchar_t* refuseFile, const wchar_t* stopFile) {
  static TrayStandIn standIn;
  standIn = {log, refuseFile, stopFile};
  Standing = &standIn;
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = TrayStandInProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"Shell_TrayWnd";
  RegisterClassW(&windowClass);
  // Topmost, so that it comes before the shell's own window of that class.
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 1, 1,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window) {
    Print(L"no stand-in window");
    return 1;
  }
  SetTimer(window, 1, 100, nullptr);
  const HWND first = FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr);
  Print(first == window ? L"standing in" : L"another notification area comes first");
  const ULONGLONG deadline = GetTickCount64() + 600000;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
    if (GetTickCount64() > deadline) DestroyWindow(window);
  }
  return first == window ? 0 : 1;
}

// What a starting shell sends to every top-level window.
int BroadcastTaskbarCreated() {
  DWORD_PTR ignored = 0;
  const LRESULT sent = SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0,
                                           SMTO_ABORTIFHUNG, SendTimeoutMs, &ignored);
  Print(sent ? L"sent" : L"not sent");
  return sent ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr, "usage: trvdriver COMMAND ARGS (see the source)\n");
  return 2;
}

int Run(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  const std::wstring command = argv[1];
  auto arg = [&](int i) -> const wchar_t* { return i < argc ? argv[i] : L""; };
  auto seconds = [&](int i) { return i < argc ? _wtof(argv[i]) : 20.0; };

  if (command == L"wait-ready") return WaitReady(seconds(2));
  if (command == L"info") {
    std::wstring text;
    if (!InfoText(text)) return 1;
    Print(Escape(text));
    return 0;
  }
  if (command == L"expect-info") return ExpectInfo(Unescape(arg(2)), seconds(3));
  if (command == L"expect-visible") return ExpectVisible(_wtoi(arg(2)) != 0, seconds(3));
  if (command == L"command") return PostToMain(WM_COMMAND, _wtoi(arg(2)), 0);
  if (command == L"syscommand") {
    const std::wstring which = arg(2);
    if (which == L"close") return PostToMain(WM_SYSCOMMAND, SC_CLOSE, 0);
    if (which == L"minimize") return PostToMain(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return Usage();
  }
  if (command == L"tray") {
    const std::wstring which = arg(2);
    if (which == L"dblclk") return PostToMain(TrayMessage, 1, WM_LBUTTONDBLCLK);
    if (which == L"click") return PostToMain(TrayMessage, 1, WM_LBUTTONUP);
    if (which == L"rclick") return PostToMain(TrayMessage, 1, WM_RBUTTONUP);
    return Usage();
  }
  if (command == L"close") return PostToMain(WM_CLOSE, 0, 0);
  if (command == L"menu-checked") return MenuChecked(_wtoi(arg(2)));
  if (command == L"dismiss-box") return DismissBox(arg(2), Unescape(arg(3)), seconds(4));
  if (command == L"expect-no-box") return ExpectNoBox(arg(2));
  if (command == L"dialog-text") return DialogText(_wtoi(arg(2)), arg(3), _wtoi(arg(4)), seconds(5));
  if (command == L"click-through") return ClickThrough(arg(2), seconds(3));
  if (command == L"reg-get") return RegGetDword(arg(2));
  if (command == L"reg-set") return RegSetDword(arg(2), static_cast<DWORD>(_wtoi(arg(3))));
  if (command == L"reg-delete-value") return RegDeleteValue(SettingsKey, arg(2));
  if (command == L"reg-delete-key") return RegDeleteSettingsKey();
  if (command == L"reg-run") return RegRun();
  if (command == L"reg-delete-run") return RegDeleteValue(RunKey, RunValue);
  if (command == L"reg-values") return RegValues(arg(2));
  if (command == L"program-path") return ProgramPath();
  if (command == L"full-path") return ExecutablePathOf(arg(2));
  if (command == L"open-with-driver") return OpenWithDriver(arg(2), arg(3));
  if (command == L"record-open") return RecordOpen(arg(2), arg(3));
  if (command == L"window-rect") return WindowRect();
  if (command == L"hold") return Hold();
  if (command == L"exit-code") return ExitCode(seconds(2));
  if (command == L"describe-boxes") return DescribeBoxes();
  if (command == L"hold-port") return HoldPort(arg(2), arg(3));
  if (command == L"tray-stand-in") return TrayStandInRun(arg(2), arg(3), arg(4));
  if (command == L"taskbar-created") return BroadcastTaskbarCreated();
  if (command == L"sessions") return Sessions(Narrow(arg(2)).c_str());
  if (command == L"burst") return Burst(Narrow(arg(2)).c_str(), _wtoi(arg(3)), seconds(4));
  if (command == L"hold-workstations") {
    std::vector<std::string> names;
    for (int i = 4; i < argc; ++i) names.push_back(Narrow(argv[i]));
    return HoldWorkstations(Narrow(arg(2)).c_str(), arg(3), names);
  }
  return Usage();
}

}  // namespace

// TRV_DRIVER_STATUS names a file for the exit status as well: the shell reads
// it when the wineserver has killed a driver that had already finished.
int wmain(int argc, wchar_t** argv) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const int status = Run(argc, argv);
  std::fflush(stdout);
  if (const wchar_t* path = _wgetenv(L"TRV_DRIVER_STATUS")) {
    if (FILE* file = _wfopen(path, L"w")) {
      std::fprintf(file, "%d\n", status);
      std::fclose(file);
    }
  }
  return status;
}
