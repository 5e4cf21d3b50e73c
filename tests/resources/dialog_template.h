// Reads an extended dialog template as the dialog manager would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DialogItem {
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  int32_t id = 0;
  uint16_t classOrdinal = 0;  // 0x80 button, 0x82 static; 0 when named
  std::wstring className;
  uint16_t textOrdinal = 0;   // icon id of an SS_ICON static; 0 when text
  std::wstring text;
};

struct DialogTemplate {
  bool extended = false;
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::wstring title;
  uint16_t pointSize = 0;
  uint16_t weight = 0;
  uint8_t italic = 0;
  uint8_t charset = 0;
  std::wstring face;
  std::vector<DialogItem> items;
};

// False when the bytes end early or are not a DLGTEMPLATEEX.
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate& out);
