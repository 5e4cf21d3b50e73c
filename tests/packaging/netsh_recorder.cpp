// Stands in for netsh.exe in a test prefix (Wine's own only prints that it is
// a stub): appends its arguments, exactly as the caller passed them, as one
// line to the file named by TRV_NETSH_LOG, and keeps the firewall rules of
// "advfirewall firewall add/set/delete/show rule name=..." in the file named by
// TRV_NETSH_RULES, one "add" line per rule, answering as netsh does: a set or
// delete that matches no rule fails. The verbs listed in TRV_NETSH_FAIL
// (e.g. "add set") fail without changing anything, as with a firewall service
// that refuses.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

std::string Utf8(const std::wstring& text) {
  std::string utf8(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.resize(utf8.size() - 1);
  return utf8;
}

std::string Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? Utf8(value) : std::string();
}

// The value of name="..." in a netsh command, with its quotes.
std::string RuleName(const std::string& command) {
  const std::size_t start = command.find("name=\"");
  if (start == std::string::npos) return std::string();
  const std::size_t end = command.find('"', start + 6);
  return end == std::string::npos ? std::string() : command.substr(start, end + 1 - start);
}

std::vector<std::string> ReadRules(const std::string& path) {
  std::vector<std::string> rules;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) rules.push_back(line);
  return rules;
}

bool WriteRules(const std::string& path, const std::vector<std::string>& rules) {
  std::ofstream file(path, std::ios::trunc);
  for (const std::string& rule : rules) file << rule << "\n";
  return static_cast<bool>(file);
}

int NoMatch() {
  std::printf("\nNo rules match the specified criteria.\n\n");
  return 1;
}

// Applies an advfirewall rule command to the rules file; netsh's exit code.
int Apply(const std::string& command, const std::string& rulesPath) {
  const std::string prefix = "advfirewall firewall ";
  if (command.compare(0, prefix.size(), prefix) != 0 || rulesPath.empty()) {
    std::printf("Ok.\n\n");
    return 0;
  }
  std::istringstream words(command.substr(prefix.size()));
  std::string verb;
  words >> verb;
  const std::string name = RuleName(command);
  std::vector<std::string> rules = ReadRules(rulesPath);
  if (verb == "show") {
    for (const std::string& rule : rules)
      if (RuleName(rule) == name) {
        std::printf("\nRule Name: %s\nOk.\n\n", name.c_str());
        return 0;
      }
    return NoMatch();
  }
  if (verb == "add") {
    rules.push_back(command);  // netsh adds a second rule of the same name
  } else {
    std::vector<std::string> kept;
    bool matched = false;
    for (const std::string& rule : rules) {
      if (RuleName(rule) != name) {
        kept.push_back(rule);
        continue;
      }
      matched = true;
      if (verb == "set") {
        // The new part holds every field the installers set, so it replaces them all.
        const std::size_t fields = command.find(" new ");
        kept.push_back("advfirewall firewall add rule " + name +
                       (fields == std::string::npos ? "" : command.substr(fields + 4)));
      }
    }
    if (!matched) return NoMatch();
    rules = kept;
  }
  if (!WriteRules(rulesPath, rules)) return 1;
  std::printf("Ok.\n\n");
  return 0;
}

}  // namespace

int wmain() {
  const std::string command = Utf8(Arguments(GetCommandLineW()));
  const std::string logPath = Environment(L"TRV_NETSH_LOG");
  if (logPath.empty()) return 1;
  FILE* log = std::fopen(logPath.c_str(), "ab");
  if (!log) return 1;
  std::fprintf(log, "%s\n", command.c_str());
  std::fclose(log);

  std::istringstream words(command);
  std::string context, subcontext, verb;
  words >> context >> subcontext >> verb;
  const std::string failing = " " + Environment(L"TRV_NETSH_FAIL") + " ";
  if (!verb.empty() && failing.find(" " + verb + " ") != std::string::npos) {
    std::printf("An error occurred while attempting to contact the Windows Firewall service.\n\n");
    return 1;
  }
  return Apply(command, Environment(L"TRV_NETSH_RULES"));
}
