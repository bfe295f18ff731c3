#pragma once
// The main of a Google Benchmark program whose figures each have a floor: the bare loop that
// does the same job without the code under measurement, run in the same process right after
// it. After the usual table, one line a pair gives the figure, its floor and their ratio, so
// that a reader compares like with like on whatever machine the run was on.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vorlap::bench {

struct FloorPair {
  const char* title;   // what the figure measures
  const char* figure;  // benchmark names, as the table prints them
  const char* floor;
};

// Remembers each benchmark's real time per iteration, in nanoseconds, while printing the table
// as the console reporter does.
class FloorReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
        nanoseconds_[run.benchmark_name()] =
            run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The pairs' lines; false when a figure or its floor did not run.
  bool printPairs(const std::vector<FloorPair>& pairs) const {
    bool complete = true;
    for (const FloorPair& pair : pairs) {
      const auto figure = nanoseconds_.find(pair.figure);
      const auto floor = nanoseconds_.find(pair.floor);
      if (figure == nanoseconds_.end() || floor == nanoseconds_.end() || floor->second <= 0) {
        std::printf("%s: no figure beside its floor (%s, %s)\n", pair.title, pair.figure,
                    pair.floor);
        complete = false;
        continue;
      }
      std::printf("%s: %s beside its floor %s: %.2fx the floor\n", pair.title,
                  readable(figure->second).c_str(), readable(floor->second).c_str(),
                  figure->second / floor->second);
    }
    return complete;
  }

 private:
  static std::string readable(double nanoseconds) {
    char text[32];
    if (nanoseconds >= 1e6) {
      std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    } else if (nanoseconds >= 1e4) {
      std::snprintf(text, sizeof text, "%.1f us", nanoseconds / 1e3);
    } else {
      std::snprintf(text, sizeof text, "%.1f ns", nanoseconds);
    }
    return text;
  }

  std::map<std::string, double> nanoseconds_;
};

inline int runBesideFloors(int argc, char** argv, const std::vector<FloorPair>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  FloorReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.printPairs(pairs) ? 0 : 1;
}

}  // namespace vorlap::bench
