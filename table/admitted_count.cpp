/*
 * The count of admitted sessions starts at zero.
 */
#include "table/admitted_count.h"

std::atomic<int32_t> AdmittedCount{0};
