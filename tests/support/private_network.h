#pragma once
// Networks of the test's own, so that fixed ports (2001, 2002, 4464) are always free and no
// traffic can leave the machine: either the whole process moves into a namespace with only
// loopback up, or one thread runs a body in a namespace with interfaces the test adds.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorlap::testing {

// Moves this process into a new network namespace: the calling thread and every thread or
// program it starts afterwards. Call it before any thread starts. As root it unshares the
// network alone; otherwise it tries a user namespace with it, where the system allows that.
// False, with the reason in `why`, when no namespace could be made: a test that needs one
// fails with that reason instead of skipping.
bool enterPrivateNetwork(std::string* why);

// A namespace for one thread: the rest of the test process stays in the machine's network,
// and the namespace goes away with the thread.
class PrivateNetwork {
 public:
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;
  ~PrivateNetwork();

  // Runs `body` inside a new namespace, on a thread of its own, and waits for it. False, with
  // the reason in `error`, when the namespace cannot be made (not root, no namespaces).
  static bool run(const std::function<void(PrivateNetwork&)>& body, std::string* error);

  // The namespace's loopback interface, down until this.
  bool bringUpLoopback();
  // A point-to-point interface (a TUN device) with `address` ("a.b.c.d") and a netmask of
  // `prefix` bits, up or down.
  bool addInterface(const std::string& name, const std::string& address, int prefix, bool up);
  // Why the last call failed.
  const std::string& error() const { return error_; }

 private:
  PrivateNetwork() = default;
  bool setUp(const std::string& name);
  bool fail(const std::string& what);

  int control_ = -1;
  std::vector<int> devices_;
  std::string error_;
};

}  // namespace vorlap::testing
