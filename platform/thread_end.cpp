#include "platform/sockets.h"
#include "platform/sleep.h"

void WaitForThreadEnd(const std::atomic<bool>& threadRunning) {
  // Rare (a stop before standing by), so a short poll does.
  for (unsigned long waited = 0; threadRunning.load() && waited < ThreadEndWaitMs; waited += 10) Sleep(10);
}

void ReleaseSocketThreadState(SocketThreadState* state) {
  if (state->holders.fetch_sub(1) != 1) return;
  if (!state->closed.exchange(true)) closesocket(state->socket);
  delete state;
}

void LeaveSocketThread(SocketThreadState* state) {
  state->running = false;
  ReleaseSocketThreadState(state);
}
