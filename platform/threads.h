// Detached threads with the platform's default stack size.
#pragma once

// Starts procedure(argument) on a new thread (_beginthread on Windows).
// Returns false when the thread could not be started.
bool StartThread(void (*procedure)(void*), void* argument);
