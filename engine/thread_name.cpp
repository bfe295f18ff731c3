/*
 * Cuts the name to fit first, because pthread_setname_np rejects a longer one with ERANGE instead
 * of shortening it.
 */
#include "engine/thread_name.h"

#ifdef __linux__
#include <pthread.h>

#include <cstring>
#endif

namespace vorlap {

void nameThisThread(const char* name) {
#ifdef __linux__
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  pthread_setname_np(pthread_self(), cut);
#else
  static_cast<void>(name);
#endif
}

}  // namespace vorlap
