#include "daemon/windows/event_report.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace {
EventSink Sink = ConsoleLineSink;
std::mutex ConsoleMutex;
HANDLE EventSource = nullptr;
std::once_flag EventSourceOnce;
}  // namespace

void SetEventSink(EventSink sink) { Sink = sink; }

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], length, nullptr, nullptr);
  return narrow;
}

void ReportServiceEvent(DWORD eventId, const std::vector<std::string>& inserts) {
  std::vector<std::wstring> wide;
  for (const std::string& insert : inserts) wide.push_back(Utf8ToWide(insert));
  Sink(eventId, wide);
}

WORD EventTypeOf(DWORD eventId) {
  switch (eventId >> 30) {
    case 3:
      return EVENTLOG_ERROR_TYPE;
    case 2:
      return EVENTLOG_WARNING_TYPE;
    default:
      return EVENTLOG_INFORMATION_TYPE;
  }
}

std::wstring EventText(DWORD eventId, const std::vector<std::wstring>& inserts, HMODULE module) {
  std::vector<DWORD_PTR> arguments;
  for (const std::wstring& insert : inserts) arguments.push_back(reinterpret_cast<DWORD_PTR>(insert.c_str()));
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      module ? module : GetModuleHandleW(nullptr), eventId, 0, reinterpret_cast<wchar_t*>(&text), 0,
      arguments.empty() ? nullptr : reinterpret_cast<va_list*>(arguments.data()));
  std::wstring result = length ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r')) result.pop_back();
  return result;
}

void EventLogSink(DWORD eventId, const std::vector<std::wstring>& inserts) {
  std::call_once(EventSourceOnce, [] { EventSource = RegisterEventSourceW(nullptr, EventSourceName); });
  if (!EventSource) return;
  std::vector<const wchar_t*> strings;
  for (const std::wstring& insert : inserts) strings.push_back(insert.c_str());
  ReportEventW(EventSource, EventTypeOf(eventId), 0, eventId, nullptr, static_cast<WORD>(strings.size()), 0,
               strings.empty() ? nullptr : strings.data(), nullptr);
}

void ConsoleLineSink(DWORD eventId, const std::vector<std::wstring>& inserts) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_s(&local, &now);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  const std::string line = stamp + WideToUtf8(EventText(eventId, inserts)) + "\n";
  std::lock_guard<std::mutex> hold(ConsoleMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
