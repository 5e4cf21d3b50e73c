// The shell's arithmetic and texts, checked without a desktop.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "foundation/clsString.h"
#include "shell/admitted_count_line.h"
#include "shell/exit_code.h"
#include "shell/help_path.h"
#include "shell/run_entry.h"
#include "shell/server_status_text.h"
#include "shell/window_geometry.h"

namespace {

// Each case pairs a desktop rectangle, given as its edges, with the window expected on it. For
// 1920x1080 the width is a third (640) and the height two thirds (720). The window is then
// centred: x = 0 + (1920 - 640) / 2 = 640 and y = (1080 - 720) / 2 = 180.
struct PlacementCase {
  int32_t left, top, right, bottom;
  int32_t x, y, width, height;
};

class MainWindowPlacementTest : public testing::TestWithParam<PlacementCase> {};

// Each field is checked on its own, so a failure names which coordinate is off rather than just
// that the placement differs.
TEST_P(MainWindowPlacementTest, CentresAThirdByTwoThirds) {
  const PlacementCase& c = GetParam();
  const WindowPlacement p = MainWindowPlacement(c.left, c.top, c.right, c.bottom);
  EXPECT_EQ(p.width, c.width);
  EXPECT_EQ(p.height, c.height);
  EXPECT_EQ(p.x, c.x);
  EXPECT_EQ(p.y, c.y);
}

// In the offset case the sizes come from the 1920x1080 extent. The origin is added back: x = -1920
// + 640 = -1280 and y = 100 + 180 = 280.
INSTANTIATE_TEST_SUITE_P(Desktops, MainWindowPlacementTest,
                         testing::Values(PlacementCase{0, 0, 1920, 1080, 640, 180, 640, 720},
                                         PlacementCase{0, 0, 1366, 768, 455, 128, 455, 512},
                                         // the height truncates (682.67) and the odd remainder halves down
                                         PlacementCase{0, 0, 1280, 1024, 427, 171, 426, 682},
                                         // a desktop that does not start at the origin stays centred on itself
                                         PlacementCase{-1920, 100, 0, 1180, -1280, 280, 640, 720}));

// The expected values follow one pattern: statusHeight is clientBottom / 2 rounded up (301 gives
// 151), infoTop leaves a two-pixel gap (153), and infoHeight fills the rest (301 - 153 = 148).
struct PaneCase {
  int32_t clientBottom;
  int32_t statusHeight, infoTop, infoHeight;
};

class LayoutPanesTest : public testing::TestWithParam<PaneCase> {};

TEST_P(LayoutPanesTest, StatusTakesTheUpperHalfRoundedUp) {
  const PaneCase& c = GetParam();
  const PaneLayout layout = LayoutPanes(c.clientBottom);
  EXPECT_EQ(layout.statusHeight, c.statusHeight);
  EXPECT_EQ(layout.infoTop, c.infoTop);
  EXPECT_EQ(layout.infoHeight, c.infoHeight);
  // The information pane ends exactly at the bottom of the client area.
  EXPECT_EQ(layout.infoTop + layout.infoHeight, c.clientBottom);
}

INSTANTIATE_TEST_SUITE_P(ClientHeights, LayoutPanesTest,
                         testing::Values(PaneCase{301, 151, 153, 148}, PaneCase{300, 150, 152, 148},
                                         PaneCase{660, 330, 332, 328}));

struct StatusCase {
  int32_t autoStart;
  const char* text;
};

class ServerStatusTextTest : public testing::TestWithParam<StatusCase> {};

// Only the stored value 1 reads as Yes. Zero, two and negative values all give the No text, and
// that text ends in two line breaks instead of one.
TEST_P(ServerStatusTextTest, OnlyOneMeansEnabled) {
  EXPECT_STREQ(ServerStatusText(GetParam().autoStart), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(StoredValues, ServerStatusTextTest,
                         testing::Values(StatusCase{0, "Auto Run Enabled: No\n\r\n\r"},
                                         StatusCase{1, "Auto Run Enabled: Yes\n\r"},
                                         StatusCase{2, "Auto Run Enabled: No\n\r\n\r"},
                                         StatusCase{-1, "Auto Run Enabled: No\n\r\n\r"}));

// lastGetMessage is the value the loop's last GetMessageW returned, and quitCode is the wParam
// left from the last message.
struct ExitCodeCase {
  int lastGetMessage;
  uintptr_t quitCode;
  int exitCode;
};

class MessageLoopExitCodeTest : public testing::TestWithParam<ExitCodeCase> {};

TEST_P(MessageLoopExitCodeTest, IsTheQuitCodeOnlyAfterWmQuit) {
  EXPECT_EQ(MessageLoopExitCode(GetParam().lastGetMessage, GetParam().quitCode), GetParam().exitCode);
}

// A return of 0 passes the quit code through unchanged. A return of -1 always yields
// MessageLoopFailedExitCode, whatever quitCode holds, including 0.
INSTANTIATE_TEST_SUITE_P(Endings, MessageLoopExitCodeTest,
                         testing::Values(ExitCodeCase{0, 0, 0}, ExitCodeCase{0, 3, 3},
                                         // a failed GetMessageW leaves an earlier message's wParam behind
                                         ExitCodeCase{-1, 0, MessageLoopFailedExitCode},
                                         ExitCodeCase{-1, 1005, MessageLoopFailedExitCode}));

struct HelpPathCase {
  const wchar_t* executable;
  const wchar_t* help;
};

class HelpFilePathTest : public testing::TestWithParam<HelpPathCase> {};

// The help file name replaces whatever follows the last backslash. A UNC prefix or drive root is
// kept as is, and a bare name or an empty path yields just the help file name.
TEST_P(HelpFilePathTest, LiesNextToTheExecutable) {
  EXPECT_EQ(HelpFilePath(GetParam().executable), std::wstring(GetParam().help));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HelpFilePathTest,
    testing::Values(HelpPathCase{L"D:\\Apps\\srv.exe", L"D:\\Apps\\Q7RLICMAN.chm"},
                    HelpPathCase{L"\\\\server\\share\\srv.exe", L"\\\\server\\share\\Q7RLICMAN.chm"},
                    HelpPathCase{L"srv.exe", L"Q7RLICMAN.chm"}, HelpPathCase{L"C:\\srv.exe", L"C:\\Q7RLICMAN.chm"},
                    HelpPathCase{L"", L"Q7RLICMAN.chm"},
                    // Folder names outside any ANSI code page stay as they are.
                    HelpPathCase{L"C:\\\u0421\u0435\u0440\u0432\u0435\u0440 \u03b1 \u670d\\srv.exe",
                                 L"C:\\\u0421\u0435\u0440\u0432\u0435\u0440 \u03b1 \u670d\\Q7RLICMAN.chm"}));

struct RunEntryCase {
  const wchar_t* executable;
  int32_t autoStart;
  const wchar_t* text;
  uint32_t size;
};

class RunEntryTest : public testing::TestWithParam<RunEntryCase> {};

// The buffer is first filled with '#' so that a missing terminator or stray leftover characters
// would show up in the string comparison.
TEST_P(RunEntryTest, QuotedPathOnlyWhenEnabled) {
  const RunEntryCase& c = GetParam();
  wchar_t text[263];
  std::wmemset(text, L'#', 263);
  ASSERT_TRUE(RunEntryText(c.executable, c.autoStart, text, 263));
  EXPECT_EQ(std::wstring(text), std::wstring(c.text));
  EXPECT_EQ(RunEntryDataSize(text), c.size);
}

// Only autoStart 1 writes the quoted path; 0 and 2 both write an empty string whose data size is
// the lone wide NUL, 2 bytes.
INSTANTIATE_TEST_SUITE_P(
    Settings, RunEntryTest,
    testing::Values(
        // 30 characters plus two quotes and the wide NUL: 66 bytes
        RunEntryCase{L"C:\\Program Files\\Srv\\srvlm.exe", 1, L"\"C:\\Program Files\\Srv\\srvlm.exe\"", 66},
        RunEntryCase{L"C:\\Program Files\\Srv\\srvlm.exe", 0, L"", 2},
        RunEntryCase{L"C:\\Program Files\\Srv\\srvlm.exe", 2, L"", 2}));

// The buffer holds 263 wide characters. A 260-character path plus two quotes is 262, which leaves
// exactly room for the NUL. One more character makes the text no longer fit, and the call fails
// with an empty string.
TEST(RunEntryTextTest, RefusesAPathThatDoesNotFitWithItsQuotes) {
  const std::wstring path(261, L'a');  // with two quotes and the NUL: 264 characters
  wchar_t text[263];
  EXPECT_FALSE(RunEntryText(path.c_str(), 1, text, 263));
  EXPECT_EQ(text[0], L'\0');
  const std::wstring longest(260, L'a');
  EXPECT_TRUE(RunEntryText(longest.c_str(), 1, text, 263));
  EXPECT_EQ(std::wcslen(text), 262u);
}

struct CountCase {
  int32_t count;
  const char* ending;
};

class AdmittedCountLineTest : public testing::TestWithParam<CountCase> {};

// The returned string is taken over by a unique_ptr, so the test owns and deletes it.
TEST_P(AdmittedCountLineTest, EndsInTheDecimalCount) {
  std::unique_ptr<clsString> line(AdmittedCountLine(GetParam().count));
  const std::string text(line->Text());
  const std::string ending(GetParam().ending);
  // Asserting here stops the test before the index below could fall before the start of the text.
  ASSERT_GE(text.size(), ending.size() + 1);
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
  // the character before the number is part of the label, not a digit or sign
  const char before = text[text.size() - ending.size() - 1];
  EXPECT_TRUE(before == ' ' || before == ':') << text;
}

// INT32_MIN checks that the full negative range prints without truncation or wrap.
INSTANTIATE_TEST_SUITE_P(Counts, AdmittedCountLineTest,
                         testing::Values(CountCase{0, "0"}, CountCase{7, "7"}, CountCase{1200, "1200"},
                                         CountCase{-1, "-1"}, CountCase{INT32_MIN, "-2147483648"}));

}  // namespace
