// The tag a workstation puts into its join request; the server echoes it.
#pragma once

#include <string>

std::string NewRequestTag();
