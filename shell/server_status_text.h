// The line of the Server Status dialog.
#pragma once

#include <cstdint>

// Only exactly 1 means enabled; any other stored value reads as "No".
const char* ServerStatusText(int32_t autoStart);
