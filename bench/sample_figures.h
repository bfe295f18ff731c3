#pragma once
// Latency samples as the latency benches print them: the median, the 99th percentile and the
// maximum, in microseconds.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace vorlap::bench {

struct Figures {
  double p50, p99, max;
  std::size_t samples;
};

inline Figures figures(std::vector<double> microseconds) {
  std::sort(microseconds.begin(), microseconds.end());
  const std::size_t n = microseconds.size();
  if (n == 0) {
    return {0, 0, 0, 0};
  }
  return {microseconds[n / 2], microseconds[std::min(n - 1, n * 99 / 100)], microseconds.back(), n};
}

// One line: "NAME samples N  p50 ... us  p99 ... us  max ... us".
inline void report(const char* name, const Figures& f) {
  std::printf("%-8s samples %zu  p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", name, f.samples,
              f.p50, f.p99, f.max);
}

// The last line: the figure's median and 99th percentile against the floor's.
inline void reportRatio(const Figures& figure, const Figures& floor) {
  if (floor.p50 > 0 && floor.p99 > 0) {
    std::printf("vorlap / floor: p50 %.2fx, p99 %.2fx\n", figure.p50 / floor.p50,
                figure.p99 / floor.p99);
  } else {
    std::printf("vorlap / floor: no ratio, the floor has no samples\n");
  }
}

}  // namespace vorlap::bench
