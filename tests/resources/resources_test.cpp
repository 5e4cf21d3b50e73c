// The resources as the program's own module sees them: ids, texts, layouts
// and image formats that the shell loads by number.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "resource.h"

namespace {

// Lookups use the running test executable's own module, so the resources checked here are the ones
// linked into this binary.
HMODULE Self() { return GetModuleHandleW(nullptr); }

// Raw bytes of one resource; data stays null and size zero when the resource is not found.
struct ResourceBytes {
  const uint8_t* data = nullptr;
  DWORD size = 0;
};

// Each failed step returns the empty ResourceBytes, so tests only need to assert on data. The
// pointer refers to module memory and is never freed.
ResourceBytes FindBytes(int id, LPCWSTR type) {
  ResourceBytes out;
  HRSRC found = FindResourceW(Self(), MAKEINTRESOURCEW(id), type);
  if (!found) return out;
  HGLOBAL loaded = LoadResource(Self(), found);
  if (!loaded) return out;
  out.data = static_cast<const uint8_t*>(LockResource(loaded));
  out.size = SizeofResource(Self(), found);
  return out;
}

// ---------------------------------------------------------------- strings

struct StringCase {
  int id;
  const wchar_t* text;
};

class StringResource : public testing::TestWithParam<StringCase> {};

// LoadStringW returns the copied length without the terminator; a string of 100 or more characters
// would be cut to 99 and fail the length check.
TEST_P(StringResource, LoadsIntoTheHundredCharacterBuffer) {
  wchar_t buffer[100] = {};
  int length = LoadStringW(Self(), GetParam().id, buffer, 100);
  EXPECT_EQ(length, static_cast<int>(wcslen(GetParam().text)));
  EXPECT_STREQ(buffer, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Shell, StringResource,
                         testing::Values(StringCase{IDS_APP_TITLE, L"Torvane License Manager"},
                                         StringCase{IDC_TRVLICMAN, L"TRVLICMAN"}));

// ------------------------------------------------------------------- menu

struct MenuEntry {
  int depth;  // 0 on the menu bar, 1 inside a popup
  const wchar_t* text;  // nullptr for a separator
  UINT id;  // 0 for a popup or a separator
  bool popup;
};

// Expected entries in depth-first order, each popup followed by its children, the same order in
// which WalkMenu appends them.
std::vector<MenuEntry> ExpectedMenu() {
  return {
      {0, L"&File", 0, true},
      {1, nullptr, 0, false},
      {1, L"Auto Start", IDM_AUTO_START, false},
      {1, nullptr, 0, false},
      {1, L"E&xit", IDM_EXIT, false},
      {0, L"Status", IDM_STATUS, false},
      {0, L"&Help", 0, true},
      {1, L"Contents...", IDM_HELP_CONTENTS, false},
      {1, nullptr, 0, false},
      {1, L"&About...", IDM_ABOUT, false},
  };
}

// What WalkMenu reads back for one item; separator comes from the type flags, not from empty text.
struct ActualEntry {
  int depth;
  std::wstring text;
  UINT id;
  bool popup;
  bool separator;
};

// Appends each item before recursing into its submenu, giving a pre-order list. Captions longer
// than the 64-character buffer would be truncated. An ASSERT inside this void helper returns only
// from this call, leaving a shorter list that the caller's size check catches.
void WalkMenu(HMENU menu, int depth, std::vector<ActualEntry>& out) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[64] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 64;
    ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &info));
    // Popups report id 0 whatever wID holds, matching the expected table.
    ActualEntry entry{depth, text, info.hSubMenu ? 0u : info.wID, info.hSubMenu != nullptr,
                      (info.fType & MFT_SEPARATOR) != 0};
    out.push_back(entry);
    if (info.hSubMenu) WalkMenu(info.hSubMenu, depth + 1, out);
  }
}

TEST(MainMenu, HasTheItemsInOrder) {
  HMENU menu = LoadMenuW(Self(), MAKEINTRESOURCEW(IDC_TRVLICMAN));
  ASSERT_NE(menu, nullptr);
  std::vector<ActualEntry> actual;
  WalkMenu(menu, 0, actual);
  // Destroyed before any comparison, so a failing assertion cannot skip the cleanup.
  DestroyMenu(menu);
  std::vector<MenuEntry> expected = ExpectedMenu();
  // ASSERT keeps the indexed loop inside both vectors.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "menu entry " << i);
    EXPECT_EQ(actual[i].depth, expected[i].depth);
    // Separators are matched by type only; their text is not compared.
    EXPECT_EQ(actual[i].separator, expected[i].text == nullptr);
    if (expected[i].text) {
      EXPECT_EQ(actual[i].text, expected[i].text);
    }
    EXPECT_EQ(actual[i].popup, expected[i].popup);
    EXPECT_EQ(actual[i].id, expected[i].id);
  }
}

// ----------------------------------------------------------- accelerators

TEST(Accelerators, AltQuestionMarkAndAltSlashOpenAboutAsCharacters) {
  HACCEL table = LoadAcceleratorsW(Self(), MAKEINTRESOURCEW(IDC_TRVLICMAN));
  ASSERT_NE(table, nullptr);
  ACCEL entries[8] = {};
  // Room for 8 entries, but exactly two must exist.
  int count = CopyAcceleratorTableW(table, entries, 8);
  ASSERT_EQ(count, 2);
  std::vector<WORD> keys;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(testing::Message() << "accelerator " << i);
    // Without FVIRTKEY the key is a character code, so "?" matches whatever
    // Shift state the layout needs for it.
    EXPECT_EQ(entries[i].fVirt & ~0x80, FALT);
    EXPECT_EQ(entries[i].cmd, IDM_ABOUT);
    keys.push_back(entries[i].key);
  }
  // Sorted so the order inside the table does not matter.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<WORD>{'/', '?'}));
}

// ------------------------------------------------------------------ icons

#pragma pack(push, 2)
struct GroupIconHeader {
  WORD reserved, type, count;
};
// Packing to 2 bytes makes this 14 bytes; natural alignment would pad it to 16 and shift every
// entry after the first.
struct GroupIconEntry {
  BYTE width, height, colourCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInRes;
  WORD id;
};
#pragma pack(pop)

class IconResource : public testing::TestWithParam<int> {};

TEST_P(IconResource, HoldsLargeAndSmallSixteenColourImages) {
  ResourceBytes group = FindBytes(GetParam(), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group.data, nullptr);
  ASSERT_GE(group.size, sizeof(GroupIconHeader));
  GroupIconHeader header;
  std::memcpy(&header, group.data, sizeof(header));
  // Type 1 marks an icon directory rather than a cursor one.
  ASSERT_EQ(header.type, 1);
  // Checked before the loop so every memcpy below stays inside the resource.
  ASSERT_GE(group.size, sizeof(header) + header.count * sizeof(GroupIconEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < header.count; ++i) {
    GroupIconEntry entry;
    // Entries follow the 6-byte header at 14-byte steps, e.g. the second starts at byte 20.
    std::memcpy(&entry, group.data + sizeof(header) + i * sizeof(entry), sizeof(entry));
    EXPECT_EQ(entry.colourCount, 16);
    EXPECT_EQ(entry.bitCount, 4);
    // Only the width is kept; the equality check below makes it stand for both edges.
    sizes.push_back(entry.width);
    EXPECT_EQ(entry.width, entry.height);
    // The image itself must be the 4-bit DIB that the directory promises.
    ResourceBytes image = FindBytes(entry.id, MAKEINTRESOURCEW(3));  // RT_ICON
    ASSERT_NE(image.data, nullptr);
    ASSERT_GE(image.size, sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER dib;
    std::memcpy(&dib, image.data, sizeof(dib));
    EXPECT_EQ(dib.biWidth, entry.width);
    EXPECT_EQ(dib.biHeight, entry.height * 2);  // colour rows and mask rows
    EXPECT_EQ(dib.biBitCount, 4);
  }
  std::sort(sizes.begin(), sizes.end());
  // Exactly one 16 and one 32 image per group; a duplicate or extra size changes the sorted list
  // and fails.
  EXPECT_EQ(sizes, (std::vector<int>{16, 32}));

  // Also loads each size through the system loader, so each group must resolve for both requested
  // edges.
  for (int edge : {16, 32}) {
    HANDLE icon = LoadImageW(Self(), MAKEINTRESOURCEW(GetParam()), IMAGE_ICON, edge, edge, 0);
    EXPECT_NE(icon, nullptr) << edge;
    if (icon) DestroyIcon(static_cast<HICON>(icon));
  }
}

// 128 is the About box's icon control.
INSTANTIATE_TEST_SUITE_P(Shell, IconResource,
                         testing::Values(IDI_TRVLICMAN, IDI_SMALL, IDR_MAINFRAME));

// ---------------------------------------------------------------- picture

TEST(StatusPicture, IsAnUncompressed24BitImageOf236By287) {
  // The bitmap resource holds a DIB without a file header, so the BITMAPINFOHEADER sits at offset
  // 0.
  ResourceBytes picture = FindBytes(IDB_STATUS_PICTURE, MAKEINTRESOURCEW(2));  // RT_BITMAP
  ASSERT_NE(picture.data, nullptr);
  ASSERT_GE(picture.size, sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER dib;
  std::memcpy(&dib, picture.data, sizeof(dib));
  EXPECT_EQ(dib.biWidth, 236);
  EXPECT_EQ(dib.biHeight, 287);  // positive: bottom-up rows
  EXPECT_EQ(dib.biBitCount, 24);
  EXPECT_EQ(dib.biCompression, static_cast<DWORD>(BI_RGB));
  // Rows are padded to 4 bytes; 236 × 3 = 708 is already a multiple of 4, so the pixels need 708 ×
  // 287 = 203,196 bytes after the header.
  EXPECT_GE(picture.size, dib.biSize + ((236 * 3 + 3) & ~3) * 287);

  HBITMAP loaded = LoadBitmapW(Self(), MAKEINTRESOURCEW(IDB_STATUS_PICTURE));
  ASSERT_NE(loaded, nullptr);
  BITMAP info = {};
  // GetObjectW returns the number of bytes written, so a full BITMAP size shows the handle is a
  // bitmap.
  EXPECT_EQ(GetObjectW(loaded, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmWidth, 236);
  EXPECT_EQ(info.bmHeight, 287);
  DeleteObject(loaded);
}

TEST(StatusPicture, StaysLightWhereTheCountIsDrawn) {
  // The count is drawn in black at (0, 50) in the default font; dark artwork
  // under it would make it unreadable, wherever the pane stretches it.
  ResourceBytes picture = FindBytes(IDB_STATUS_PICTURE, MAKEINTRESOURCEW(2));
  ASSERT_NE(picture.data, nullptr);
  BITMAPINFOHEADER dib;
  std::memcpy(&dib, picture.data, sizeof(dib));
  ASSERT_EQ(dib.biBitCount, 24);
  // The pixels are taken to start right after the header, with no colour table in between.
  const uint8_t* pixels = picture.data + dib.biSize;
  const int stride = (236 * 3 + 3) & ~3;
  // Rows 40 to 79 and columns 0 to 159 in top-down coordinates, a band around the text origin at y
  // 50.
  for (int y = 40; y < 80; ++y) {
    // Rows are stored bottom-up, so top-down row y is stored row 286 - y; row 40 is stored row
    // 246.
    const uint8_t* row = pixels + (286 - y) * stride;
    for (int x = 0; x < 160; ++x) {
      // Each 24-bit pixel is stored blue, green, red.
      int b = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
      // Weights sum to 1000, so a grey of value v gives luma v; white gives 255 and a grey of 128
      // falls below the 200 threshold.
      int luma = (299 * r + 587 * g + 114 * b) / 1000;
      // ASSERT stops at the first dark pixel, reporting one location instead of thousands.
      ASSERT_GE(luma, 200) << "at " << x << "," << y;
    }
  }
}

// ---------------------------------------------------------------- dialogs

struct ExpectedItem {
  // Each item checks either text or iconOrdinal, chosen by whether text is null.
  int32_t id;
  const wchar_t* className;
  const wchar_t* text;  // nullptr when the text is an icon ordinal
  uint16_t iconOrdinal;
  int16_t x, y, cx, cy;
  uint32_t style;
};

// One dialog's expected layout; name labels both the generated test and the printed parameter.
struct DialogCase {
  const char* name;
  int id;
  const wchar_t* title;
  int16_t cx, cy;
  uint16_t weight;
  std::vector<ExpectedItem> items;
};

// Without this, gtest would print the case as a dump of its bytes.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// The two class ordinals the tests expect map to names and named classes are lowercased, so both
// forms compare equal to the same expected string; any other ordinal yields the empty name.
std::wstring ClassName(const DialogItem& item) {
  if (item.classOrdinal == 0x80) return L"button";
  if (item.classOrdinal == 0x82) return L"static";
  std::wstring name = item.className;
  for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
  return name;
}

// Both dialogs share it; DS_SETFONT is what makes the parser read the font fields checked below.
const uint32_t kDialogStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;

// Coordinates and sizes are dialog units as stored in the template; the About icon's text is the
// IDR_MAINFRAME ordinal, not a string, and the About font weight is 0 against 400 for
// ServerStatus.
std::vector<DialogCase> DialogCases() {
  // Every expected control is a visible child, with its own flags added on top.
  const uint32_t child = WS_CHILD | WS_VISIBLE;
  return {
      {"About", IDD_ABOUTBOX, L"About License Manager", 248, 84, 0,
       {
           {IDC_STATIC, L"static", nullptr, IDR_MAINFRAME, 14, 14, 20, 20, child | SS_ICON},
           {IDC_STATIC, L"static", L"Pellory License Manager - Ver 2.00", 0, 39, 14, 190, 8,
            child | WS_GROUP | SS_LEFT | SS_NOPREFIX},
           {IDC_STATIC, L"static", L"Build Number : 2.00.01", 0, 39, 28, 105, 8,
            child | WS_GROUP | SS_LEFT},
           {IDOK, L"button", L"OK", 0, 191, 63, 50, 14,
            child | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
       }},
      {"ServerStatus", IDD_SERVER_STATUS, L"Server Status", 216, 158, 400,
       {
           {IDOK, L"button", L"OK", 0, 153, 139, 54, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
           {IDC_STATUS_TEXT, L"static", L"Text", 0, 7, 7, 187, 122, child | WS_GROUP | SS_LEFT},
       }},
  };
}

class DialogResource : public testing::TestWithParam<DialogCase> {};

TEST_P(DialogResource, MatchesItsLayout) {
  const DialogCase& expected = GetParam();
  ResourceBytes bytes = FindBytes(expected.id, MAKEINTRESOURCEW(5));  // RT_DIALOG
  ASSERT_NE(bytes.data, nullptr);
  DialogTemplate dialog;
  // False means truncated bytes or a template that is not extended, so no field is trusted until
  // the parse succeeds.
  ASSERT_TRUE(ParseDialogTemplate(bytes.data, bytes.size, dialog));
  EXPECT_EQ(dialog.style, kDialogStyle);
  EXPECT_EQ(dialog.x, 0);
  EXPECT_EQ(dialog.y, 0);
  EXPECT_EQ(dialog.cx, expected.cx);
  EXPECT_EQ(dialog.cy, expected.cy);
  EXPECT_EQ(dialog.title, expected.title);
  EXPECT_EQ(dialog.pointSize, 8);
  EXPECT_EQ(dialog.weight, expected.weight);
  EXPECT_EQ(dialog.italic, 0);
  EXPECT_EQ(dialog.charset, 1);
  EXPECT_EQ(dialog.face, L"MS Shell Dlg");
  // ASSERT keeps the index loop inside both lists.
  ASSERT_EQ(dialog.items.size(), expected.items.size());
  for (size_t i = 0; i < expected.items.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "control " << i);
    const DialogItem& actual = dialog.items[i];
    const ExpectedItem& want = expected.items[i];
    EXPECT_EQ(actual.id, want.id);
    EXPECT_EQ(ClassName(actual), want.className);
    if (want.text) {
      EXPECT_EQ(actual.text, want.text);
    } else {
      EXPECT_EQ(actual.textOrdinal, want.iconOrdinal);
    }
    EXPECT_EQ(actual.x, want.x);
    EXPECT_EQ(actual.y, want.y);
    EXPECT_EQ(actual.cx, want.cx);
    EXPECT_EQ(actual.cy, want.cy);
    // On a mismatch both styles print in hex so individual flag bits can be compared.
    EXPECT_EQ(actual.style, want.style) << std::hex << actual.style << " vs " << want.style;
  }
}

// The name callback gives the tests the names About and ServerStatus instead of numeric indexes.
INSTANTIATE_TEST_SUITE_P(Shell, DialogResource, testing::ValuesIn(DialogCases()),
                         [](const testing::TestParamInfo<DialogCase>& info) {
                           return std::string(info.param.name);
                         });

// --------------------------------------------------------------- manifest

TEST(Manifest, AsksToRunAsTheInvokerWithoutUiAccess) {
  // The bytes are searched as plain text, so the attributes must be written with exactly this
  // quoting and spacing.
  ResourceBytes manifest = FindBytes(1, MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(manifest.data, nullptr);
  std::string text(reinterpret_cast<const char*>(manifest.data), manifest.size);
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(text.find("uiAccess=\"false\""), std::string::npos);
}

// ---------------------------------------------------------------- version

// The numbers and texts come from the build's project version, the same that
// names the packages (TRV_PROJECT_VERSION, "major.minor.patch").
TEST(VersionInfo, CarriesTheProjectVersion) {
  ResourceBytes raw = FindBytes(1, MAKEINTRESOURCEW(16));  // VS_VERSION_INFO, RT_VERSION
  ASSERT_NE(raw.data, nullptr);
  std::vector<uint8_t> copy(raw.data, raw.data + raw.size);  // VerQueryValueW may write next to the data
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path "\\" returns the fixed-size numeric version block.
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(TRV_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  // Major goes in the high word and minor in the low word, e.g. 2.5.3 gives 0x00020005 here and
  // 0x00030000 below, so the fourth field must be 0.
  EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  // Each byte becomes one wide character, which is enough for the ASCII digits and dots of a
  // version.
  const std::wstring expected(TRV_PROJECT_VERSION, TRV_PROJECT_VERSION + std::strlen(TRV_PROJECT_VERSION));
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
    wchar_t* text = nullptr;
    // Only this one string table block is read, so both strings must live under it.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    ASSERT_TRUE(VerQueryValueW(copy.data(), path.c_str(), reinterpret_cast<void**>(&text), &length)) << name;
    // The text must equal the project version exactly, with no fourth field.
    EXPECT_EQ(std::wstring(text), expected) << name;
  }
}

}  // namespace
