// The line that the status pane draws over its picture.
#pragma once

#include <cstdint>

#include "foundation/clsString.h"

// A label followed directly by count in decimal; the caller owns the result.
clsString* AdmittedCountLine(int32_t count);
