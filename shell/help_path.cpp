#include "shell/help_path.h"

const char HelpFileName[] = "Q7RLICMAN.chm";

clsString* HelpFilePath(const clsString& executablePath) {
  clsArray<clsString> fields;
  executablePath.Split('\\', fields);
  clsString* path = new clsString();
  // Every field but the last is a directory; Split keeps the empty fields of a
  // leading "\\", so a share path keeps both backslashes.
  for (int32_t i = 0; i + 1 < fields.Count(); ++i) {
    path->Append(*fields.Item(i));
    path->Append("\\");
  }
  path->Append(HelpFileName);
  return path;
}
