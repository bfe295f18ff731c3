// Windows sends a windowed program no exit signals, and a broken socket is an error there.
#include "gui/exit_signals.h"

namespace vorlap {

void holdExitSignals() {}
void takeExitSignals(void (*)(), void (*)()) {}

}  // namespace vorlap
