// What the setups' runs of the exe keep under HKLM (where users cannot
// write), next to the folder's note: the page rule's profiles as the
// administrator last chose them, and what --web-settings is about to change,
// so that an installer's rollback (--web-settings-undo) can put it back.
// --remove-data forgets all of it with the folder's note.
#pragma once

#include <string>

// Whether the page's firewall rule also opens the Public profile; false
// until an administrator asks for it.
bool PagePublic();
void NotePagePublic(bool withPublic);

struct WebSettingsBefore {
  bool hadFile = false;
  std::string text;  // the settings file's text, when there was one
  bool withPublic = false;
  std::wstring tokenPath;      // empty: the token file's rights were not changed
  std::wstring tokenSecurity;  // its owner and ACL before, as SDDL
};

// Each --web-settings run replaces the record of the run before.
void RecordWebSettingsBefore(const WebSettingsBefore& before);
bool ReadWebSettingsBefore(WebSettingsBefore* before);
void ForgetWebSettingsBefore();
