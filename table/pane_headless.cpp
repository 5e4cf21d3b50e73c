// The headless server has no window. It logs one line per session event and
// shows the table on demand from a status file that it renders from the table
// itself (daemon/linux), so a change renders and prints nothing here: printing
// the whole table after each change made a log of N joins hold N²/2 entries.
#include "table/connected_systems.h"

void RefreshConnectedSystems() {}
