#pragma once
// Networks of the test's own, so that fixed ports (2001, 2002, 4464) are always free and no
// traffic can leave the machine: either the whole process moves into a namespace with only
// loopback up, or one thread runs a body in a namespace with interfaces the test adds.

#include <sys/types.h>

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

// A phone on a network of its own: a network namespace, held by a child process for the life
// of this object, joined to the test's namespace by a veth pair. The test's end has kDesktop,
// the phone's end kPhone, both in a /24; the phone's namespace has loopback up too. A program
// joins it through namespacePath() (setns), as the headless Chromium of the page's tests
// does. Made in the test's own namespace (as root), whose interface names it takes.
class PhoneNetwork {
 public:
  static constexpr const char* kDesktop = "10.203.0.1";
  static constexpr const char* kPhone = "10.203.0.2";

  PhoneNetwork();
  ~PhoneNetwork();
  PhoneNetwork(const PhoneNetwork&) = delete;
  PhoneNetwork& operator=(const PhoneNetwork&) = delete;

  // Empty once the link is up; else why it is not.
  const std::string& problem() const { return problem_; }
  std::string namespacePath() const;
  // The phone's end down, as a phone that leaves the Wi-Fi: no packet passes either way, and
  // the desktop's end is told nothing. Then up again.
  bool cut();
  bool mend();

 private:
  // Has the holder run `command` (go, down, up); true when it was done.
  bool tell(const std::string& command);

  pid_t holder_ = -1;
  int toHolder_ = -1;
  int fromHolder_ = -1;
  std::string problem_;
};

}  // namespace vorlap::testing
