#pragma once
// Thread-safe copies of the main window's switches and counters, one record shared by both
// players. The widgets' callbacks keep them current on the GUI thread; worker threads read
// them whenever they need a value. The initializers are the controls' start values.

#include <atomic>

#include "mapping/turbo.h"

namespace vorlap {

struct Switches {
  // "u d l r" group.
  std::atomic<int> udlrToMouse{0};
  std::atomic<int> udlrLclick{1};
  std::atomic<int> udlrCombine{0};
  std::atomic<double> mouseSpeed{3};
  // "y b x a" group; its other three check buttons are inactive and fixed.
  std::atomic<int> ybxaCombine{0};
  // "select start" group.
  std::atomic<int> selectStartCombine{0};
  // "circlepad" group.
  std::atomic<int> padToMouse{0};
  std::atomic<int> padDetectColor{0};
  std::atomic<int> padLclick{1};
  // "turbo" group: the counters "Y", "B", "X", "A".
  TurboCounters turbo;
};

}  // namespace vorlap
