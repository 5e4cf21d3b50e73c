/*
 * Maps the stored AutoStart to the status dialog's line.
 */
#include "shell/server_status_text.h"

const char* ServerStatusText(int32_t autoStart) {
  return autoStart == 1 ? "Auto Run Enabled: Yes\n\r" : "Auto Run Enabled: No\n\r\n\r";
}
