#pragma once
// Thread names where the system keeps them (Linux: top -H, gdb, /proc); elsewhere these do
// nothing. `name` is cut to the 15 characters Linux keeps.

#include <thread>

namespace vorlap {

// Names the calling thread.
void nameThisThread(const char* name);
// Names `thread`, which has not been detached, from the thread that made it: the name is there
// before the new thread runs, for whoever looks at once.
void nameThread(std::thread& thread, const char* name);

}  // namespace vorlap
