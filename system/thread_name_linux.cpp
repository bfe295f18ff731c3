// Thread names on Linux, through pthread_setname_np.

#include <pthread.h>

#include <cstring>

#include "system/thread_name.h"

namespace vorlap {

namespace {

void name(pthread_t thread, const char* text) {
  char cut[16] = {};
  std::strncpy(cut, text, sizeof cut - 1);
  pthread_setname_np(thread, cut);
}

}  // namespace

void nameThisThread(const char* text) {
  name(pthread_self(), text);
}

void nameThread(std::thread& thread, const char* text) {
  name(thread.native_handle(), text);
}

}  // namespace vorlap
