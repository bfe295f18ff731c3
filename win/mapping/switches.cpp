/*
 * Hands out one Switches record, built on first use and never destroyed.
 */
#include "win/mapping/switches.h"

namespace vorlap {

Switches& switches() {
  static Switches& record = *new Switches;
  return record;
}

}  // namespace vorlap
