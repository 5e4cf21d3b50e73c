// Where the standby of the unattended editions plugs into the service: called
// when the start-up probe found another server of this version. Returns true
// once this server serves after all (it took over), false to end with
// ServiceCodeAnotherServer. waitForStop(ms) is true once a stop is requested.
#pragma once

bool StandByUntilFree(bool (*waitForStop)(unsigned long milliseconds));
