// Stands in for netsh.exe in a test prefix (Wine's own only prints that it is
// a stub): appends its arguments, exactly as the caller passed them, as one
// line to the file named by TRV_NETSH_LOG, and answers as netsh does.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The command line after the program's own name, as the caller wrote it.
const wchar_t* Arguments(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int wmain() {
  const wchar_t* arguments = Arguments(GetCommandLineW());
  const wchar_t* path = _wgetenv(L"TRV_NETSH_LOG");
  if (!path) return 1;
  FILE* file = _wfopen(path, L"ab");
  if (!file) return 1;
  const std::wstring text(arguments);
  std::string utf8(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
  std::fprintf(file, "%s\n", utf8.c_str());
  std::fclose(file);
  std::printf("Ok.\n\n");
  return 0;
}
