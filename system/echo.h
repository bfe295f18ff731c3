#pragma once
// The write of the log's echo to a descriptor of the C library (standard error), as each system
// makes it (echo_<system>.cpp).

#include <string>

namespace vorlap {

// Writes all of `text` to `descriptor`, and gives up on an error, such as a reader that went
// away (the programs ignore SIGPIPE, so that is EPIPE).
void writeAll(int descriptor, const std::string& text);

}  // namespace vorlap
