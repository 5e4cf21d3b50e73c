// Percentiles of a set of latencies.
#pragma once

#include <vector>

// The p-th percentile (0..100) by nearest rank; 0 for an empty set.
double Percentile(std::vector<double> values, double p);
