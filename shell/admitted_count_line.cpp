/*
 * Appends the count's decimal digits to a fixed label, so that 3 gives "  Connected workstations:
 * 3".
 */
#include "shell/admitted_count_line.h"

#include "platform/decimal.h"

clsString* AdmittedCountLine(int32_t count) {
  char digits[20] = {};
  DecimalText(count, digits, sizeof(digits));
  clsString* line = new clsString("  Connected workstations: ");
  line->Append(digits);
  return line;
}
