#pragma once
// Standard input, output and error as a program started with one of them closed (`2>&-`, a
// service manager, a desktop launcher) finds them. The first file or connection the program
// opens would take the lowest free descriptor, so the log's echo on descriptor 2 would write
// into the X display connection or a socket.

namespace vorlap {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed. First thing in main,
// before anything opens a file or a connection and before any thread starts. Nothing where
// the system has no such descriptors to take (Windows: a socket is no descriptor of the C
// library, and a windowed program's echo writes nowhere).
void openClosedStandardStreams();

}  // namespace vorlap
