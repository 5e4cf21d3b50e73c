/*
 * Runs the start steps in order and turns the first failure into the information pane's text;
 * runProbe is false only when discovery itself could not start; the stop undoes the listener
 * first.
 */
#include "net/network_start.h"

#include "net/discovery.h"
#include "net/session_listener.h"

NetworkStartResult StartNetworkService() {
  if (!OpenDiscoverySocket()) return {"Server initialization failed.\r\n", false};
  if (!StartDiscoveryResponder()) return {"Broadcast server starting failed.\r\n", false};
  // The listener's failures still let the probe run.
  if (!OpenSessionSocket()) return {"Server initialization failed.\r\n", true};
  if (!StartSessionListener()) return {"Server starting failed.\r\n", true};
  return {"Connected Systems:\r\n\r\n", true};
}

void StopNetworkService() {
  StopSessionListener();
  StopDiscoveryResponder();
}
