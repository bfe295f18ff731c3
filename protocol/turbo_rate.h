#pragma once
// The turbo rate rule of the three programs: a held face button is pulsed in the passes
// whose tick fits the rate of its counter. The tick runs 0 to 18 and wraps, so the pattern is
// uneven across the wrap.

namespace vorlap {

constexpr unsigned kTurboTicks = 19;

// `counter` is the counter's value; its whole part is the rate: 1 pulses every fifth tick,
// 2 every third, 3 every second, 4 and 5 on every pass, any other rate never.
constexpr bool turboPulseDue(double counter, unsigned tick) {
  // Outside 0 to 6 there is no rule; checking first also keeps the conversion defined.
  if (!(counter > 0 && counter < 6)) {
    return false;
  }
  switch (static_cast<int>(counter)) {
    case 1:
      return tick % 5 == 0;
    case 2:
      return tick % 3 == 0;
    case 3:
      return tick % 2 == 0;
    case 4:
    case 5:
      return true;
    default:
      return false;
  }
}

}  // namespace vorlap
