#pragma once
// A network namespace of the test's own: only loopback, brought up, so fixed ports (2001,
// 2002, 4464) are always free and no traffic can leave the machine.

#include <string>

namespace vorlap::testing {

// Moves this process into a new network namespace: the calling thread and every thread or
// program it starts afterwards. Call it before any thread starts. As root it unshares the
// network alone; otherwise it tries a user namespace with it, where the system allows that.
// False, with the reason in `why`, when no namespace could be made: a test that needs one
// fails with that reason instead of skipping.
bool enterPrivateNetwork(std::string* why);

}  // namespace vorlap::testing
