#include "win/mapping/switches.h"

namespace vorlap {

Switches& switches() {
  static Switches record;
  return record;
}

}  // namespace vorlap
