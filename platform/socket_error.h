// The system's message text for a socket error code.
#pragma once

// Returns a new text, never null; release it with FreeSocketErrorMessage.
char* SocketErrorMessage(int code);
void FreeSocketErrorMessage(char* message);
