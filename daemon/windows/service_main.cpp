// trvlicman-service.exe: the Windows service edition. Without options it is
// the service that the service manager starts; the options install, remove
// and look at it, or run the same server in the console.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <shellapi.h>

#include "daemon/common/command_line.h"
#include "daemon/history/report_command.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/server_run.h"
#include "daemon/windows/service_control.h"
#include "daemon/windows/service_install.h"
#include "daemon/windows/status_file.h"
#include "daemon/web/web_tls.h"
#include "daemon/windows/service_config.h"
#include "daemon/windows/web_certificate.h"
#include "daemon/windows/web_settings.h"

namespace {
// Printed to standard output for --help, and to standard error, with ExitUsage, for an unknown
// option or a malformed --web-settings.
const char UsageText[] =
    "Usage: trvlicman-service [--install | --uninstall | --status | --report ... | --foreground | --version | --help]\n"
    "  (no option)   run as the service trvlicman (the service manager starts it so)\n"
    "  --install     register the service (automatic start); needs administrator rights\n"
    "  --uninstall   stop and remove the service\n"
    "  --status      print the connected systems of the running server\n"
    "  --report [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--by hour|day|week|month | --workstations]\n"
    "                print the usage history as CSV (default: by day, the last 30 days)\n"
    "  --foreground  serve in this console, one line per event, until Ctrl-C\n"
    "  --version     print the version\n"
    "  --help        print this text\n"
    "  --web-settings LISTEN TOKENFILE [PUBLIC [SEATS [CERTFILE KEYFILE]]]  set the status page's\n"
    "                web-listen and web-token-file, the seats and the site's own HTTPS certificate\n"
    "                and key (\"\" keeps one), its firewall rule and the token file's access (the\n"
    "                installers run it); PUBLIC 1 opens the rule on the Public profile too, 0 on\n"
    "                Domain and Private only\n"
    "  --make-certificate  make the status page's HTTPS certificate unless a valid one is there\n"
    "  --web-settings-undo  put back what the last --web-settings changed (an installer's rollback)\n"
    "  --remove-data remove the page's settings file and firewall rule and the usage history\n"
    "                (the last uninstall runs it)\n";

// Only options without arguments are here, matched by ParseOptions; -h and /? are aliases of
// --help. Options with arguments or an exact count are dispatched in main before ParseOptions
// runs.
const OfferedOption Offered[] = {{"--install", Command::Install},    {"--uninstall", Command::Uninstall},
                                 {"--status", Command::Status},      {"--foreground", Command::Foreground},
                                 {"--version", Command::Version},    {"--help", Command::Help},
                                 {"-h", Command::Help},              {"/?", Command::Help}};

// Any console event but Ctrl-C is named console close. Returning TRUE marks the event handled, so
// for Ctrl-C the default handler, which ends the process, does not run, and the server stops
// through RequestStop.
BOOL WINAPI ConsoleControl(DWORD control) {
  RequestStop(control == CTRL_C_EVENT ? "Ctrl-C" : "console close");
  return TRUE;
}

// Passed to RunServer, and does nothing.
void Serving() {}

// The installers' values as given, whatever the code page: from the wide command line.
int WebSettingsCommand() {
  // count includes the exe and --web-settings: 4 means LISTEN and TOKENFILE, 5 adds PUBLIC, 6 adds
  // SEATS and 8 adds CERTFILE and KEYFILE. A count of 7 would give a certificate without its key,
  // so it is refused. Arguments not given are passed as empty strings; e.g. count 5 leaves seats,
  // certificate and key empty.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide || count < 4 || count > 8 || count == 7) {
    if (wide) LocalFree(wide);
    std::fputs(UsageText, stderr);
    return ExitUsage;
  }
  const std::string listen = WideToUtf8(wide[2]), tokenFile = WideToUtf8(wide[3]);
  const std::string publicProfile = count >= 5 ? WideToUtf8(wide[4]) : std::string();
  const std::string seats = count >= 6 ? WideToUtf8(wide[5]) : std::string();
  const std::string certificateFile = count == 8 ? WideToUtf8(wide[6]) : std::string();
  const std::string keyFile = count == 8 ? WideToUtf8(wide[7]) : std::string();
  LocalFree(wide);
  return ApplyWebSettings(listen, tokenFile, publicProfile, seats, certificateFile, keyFile);
}

// The made certificate for the page, at install (the setups run it
// elevated), in the folder --install or --web-settings made the service's.
int MakeCertificateCommand() {
  const std::wstring folder = StatusFolder();
  TlsCertificate certificate;
  bool made = false;
  std::string why;
  // The current time goes in as seconds since the epoch, with the SID derived from the service
  // name. On failure why is printed and the exit code is 1; on success Made or Kept tells whether
  // a certificate was written now.
  if (!MakeCertificateIfDue(folder, ServiceSidText(ServiceName), static_cast<long long>(std::time(nullptr)),
                            &certificate, &made, &why)) {
    std::fprintf(stderr, "trvlicman-service: no certificate made: %s\n", why.c_str());
    return 1;
  }
  std::printf("%s %s\\%s, SHA-256 fingerprint %s, valid until %s\n", made ? "Made" : "Kept",
              WideToUtf8(folder).c_str(), WideToUtf8(MadeCertificateName).c_str(), certificate.fingerprint.c_str(),
              UtcTime(certificate.notAfter).c_str());
  return 0;
}

int Foreground() {
  // The output code page becomes UTF-8 only when standard output is a console or the process has a
  // console window.
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), nullptr) || GetConsoleWindow()) SetConsoleOutputCP(CP_UTF8);
  SetEventSink(ConsoleLineSink);
  SetConsoleCtrlHandler(ConsoleControl, TRUE);
  // Stopped gives 0, PortsUnavailable gives the service's own code for that case, and any other
  // end falls through to 1.
  switch (RunServer(Serving)) {
    case ServerEnd::Stopped:
      return 0;
    case ServerEnd::PortsUnavailable:
      return static_cast<int>(ServiceCodePortsUnavailable);
  }
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  // --report passes on only the arguments after it, in any number. The next four options are
  // matched by exact position or argument count before ParseOptions sees the rest.
  if (argc >= 2 && std::strcmp(argv[1], "--report") == 0) {
    // CSV bytes as they are: no CR added before the report's own CRLF.
    _setmode(_fileno(stdout), _O_BINARY);
    return RunReport(argc - 2, argv + 2, HistoryFolder(), static_cast<long long>(std::time(nullptr)), stdout, stderr);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--web-settings") == 0) return WebSettingsCommand();
  if (argc == 2 && std::strcmp(argv[1], "--make-certificate") == 0) return MakeCertificateCommand();
  if (argc == 2 && std::strcmp(argv[1], "--remove-data") == 0) return RemoveServiceData();
  if (argc == 2 && std::strcmp(argv[1], "--web-settings-undo") == 0) return UndoWebSettings();
  switch (ParseOptions(argc, argv, Offered, sizeof Offered / sizeof Offered[0])) {
    case Command::Help:
      std::fputs(UsageText, stdout);
      return 0;
    case Command::Version:
      std::printf("trvlicman-service %s\n", TRV_VERSION);
      return 0;
    case Command::Install:
      return InstallService();
    case Command::Uninstall:
      return UninstallService();
    case Command::Status:
      return PrintServerStatus(StatusFolder());
    case Command::Foreground:
      code = Foreground();
      break;
    case Command::Serve:
      if (!RunAsService()) {
        // This error means the process could not connect to the service manager, as when it is
        // started from a prompt, so it gets advice instead of a bare error number.
        if (GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
          std::fputs("trvlicman-service runs as the service trvlicman: install it with --install and start it "
                     "with 'sc start trvlicman', or serve in this console with --foreground.\n",
                     stderr);
        } else {
          std::fprintf(stderr, "The service could not start (error %lu).\n", GetLastError());
        }
        return 1;
      }
      break;
    default:
      std::fputs(UsageText, stderr);
      return ExitUsage;
  }
  // Session threads still run and are never joined: end here, without the
  // static destructors they might still need.
  std::fflush(stdout);
  std::_Exit(code);
}
