/*
 * Picks a nearest-rank percentile from a sorted copy of the values.
 */
#include "bench/latency_stats.h"

#include <algorithm>
#include <cmath>

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // With 10 values and p=99, rank is ceil(9.9)=10, the largest; p=0 gives rank 0, raised to 1, the
  // smallest.
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  if (rank == 0) rank = 1;
  return values[std::min(rank, values.size()) - 1];
}
