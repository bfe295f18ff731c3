// Systems whose tools show no thread names the program could set the same way (macOS names
// only the calling thread, Windows takes no part): nothing is named.

#include "system/thread_name.h"

namespace vorlap {

void nameThisThread(const char*) {}
void nameThread(std::thread&, const char*) {}

}  // namespace vorlap
