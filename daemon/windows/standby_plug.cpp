#include "daemon/windows/standby_plug.h"

// No standby in this build yet: the service ends with its own code, and the
// recovery actions that --install sets start it again (5 s, 5 s, then every
// 60 s), so that it serves soon after the other server has gone.
bool StandByUntilFree(bool (*)(unsigned long)) { return false; }
