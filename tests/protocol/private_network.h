#pragma once
// A network of the test's own: a thread of its own in a fresh network namespace, with
// interfaces the test adds. Nothing sent there leaves the namespace, and the namespace goes
// away with the thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorlap::testing {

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
