// The network start sequence that the main window (and the headless server)
// runs: discovery socket, responder, session socket, listener; the caller then
// runs ServerProbe when runProbe is set.
#pragma once

struct NetworkStartResult {
  const char* infoText;  // the information pane's text after the start steps
  bool runProbe;
};

NetworkStartResult StartNetworkService();

// Closes what StartNetworkService opened (both sockets on port 55555) and
// ends their threads; sessions already served go on. For a server that
// stands by after its start found another one.
void StopNetworkService();
