#pragma once
// What the latency benchmarks share: sockets on 127.0.0.1, and the percentiles of their
// samples in microseconds and how they are printed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vorlap::bench {

// A socket of `type` (SOCK_DGRAM, SOCK_STREAM) bound on 127.0.0.1:`port`, 0 for any port;
// -1 when the port is taken.
inline int loopbackSocket(int type, std::uint16_t port) {
  const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (s >= 0) {
      close(s);
    }
    return -1;
  }
  return s;
}

// The port a socket is bound to, in host order.
inline std::uint16_t portOf(int s) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

struct Percentiles {
  double p50, p99, max;
  std::size_t samples;
};

inline Percentiles percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  if (n == 0) {
    return {0, 0, 0, 0};
  }
  return {samples[n / 2], samples[std::min(n - 1, n * 99 / 100)], samples.back(), n};
}

// One line: "NAME samples N  p50 ... us  p99 ... us  max ... us".
inline void printPercentiles(const char* name, const Percentiles& f) {
  std::printf("%-8s samples %zu  p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", name, f.samples,
              f.p50, f.p99, f.max);
}

// The last line: the figure's median and 99th percentile beside the floor's.
inline void printRatio(const Percentiles& figure, const Percentiles& floor) {
  if (floor.p50 > 0 && floor.p99 > 0) {
    std::printf("vorlap / floor: p50 %.2fx, p99 %.2fx\n", figure.p50 / floor.p50,
                figure.p99 / floor.p99);
  } else {
    std::printf("vorlap / floor: no ratio, the floor has no samples\n");
  }
}

}  // namespace vorlap::bench
