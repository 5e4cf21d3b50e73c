#include "shell/help_path.h"

#include <vector>

const wchar_t HelpFileName[] = L"Q7RLICMAN.chm";

std::wstring HelpFilePath(const std::wstring& executablePath) {
  // The fields between backslashes, by the rule of clsString::Split: empty
  // fields between separators and before a leading one count (so a share path
  // keeps both backslashes), a trailing separator adds none.
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (size_t i = 0; i < executablePath.size(); ++i) {
    if (executablePath[i] == L'\\') {
      fields.push_back(executablePath.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < executablePath.size()) fields.push_back(executablePath.substr(start));

  // Every field but the last is a directory.
  std::wstring path;
  for (size_t i = 0; i + 1 < fields.size(); ++i) path += fields[i] + L"\\";
  return path + HelpFileName;
}
