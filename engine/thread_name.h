#pragma once
// Names the calling thread where the system keeps thread names (Linux: top -H, gdb, /proc);
// elsewhere it does nothing.

namespace vorlap {

// `name` is cut to the 15 characters Linux keeps.
void nameThisThread(const char* name);

}  // namespace vorlap
