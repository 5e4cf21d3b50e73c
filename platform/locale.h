// The process locale that the program's 8-bit/wide conversions run in.
#pragma once

// Selects it for all categories; returns false when no candidate was accepted
// (the run-time library's start-up locale then stays).
bool SelectProgramLocale();
