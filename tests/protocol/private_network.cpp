/*
 * Builds a throwaway network for a test: one thread unshares its network namespace, opens a
 * control socket there and passes the object to the test's body. Interfaces are TUN devices, set
 * up through ioctl calls on that socket. Since sockets and devices belong to the namespace of the
 * thread that opens them, the object is of use just within the body. Failures go through one
 * helper that keeps the text and returns false.
 */
#include "tests/protocol/private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vorlap::testing {

namespace {

// Zeroing first and copying at most IFNAMSIZ - 1 characters keeps the name terminated; a longer
// one is cut.
ifreq requestFor(const std::string& name) {
  ifreq request;
  std::memset(&request, 0, sizeof request);
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  return request;
}

sockaddr ipv4(std::uint32_t networkOrder) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = networkOrder;
  sockaddr plain;
  std::memcpy(&plain, &address, sizeof address);
  return plain;
}

}  // namespace

PrivateNetwork::~PrivateNetwork() {
  for (const int device : devices_) {
    ::close(device);
  }
  if (control_ >= 0) {
    ::close(control_);
  }
}

// True means that the namespace and its control socket were made, whatever the body then did. The
// join lets the thread capture the arguments by reference.
bool PrivateNetwork::run(const std::function<void(PrivateNetwork&)>& body, std::string* error) {
  bool made = false;
  // A namespace belongs to the thread that unshares it; a thread of its own keeps the rest
  // of the test process in the machine's network.
  std::thread inside([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      *error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      return;
    }
    PrivateNetwork network;
    network.control_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (network.control_ < 0) {
      *error = std::string("socket: ") + std::strerror(errno);
      return;
    }
    made = true;
    body(network);
  });
  inside.join();
  return made;
}

// Reads errno, so call it straight after the failing call.
bool PrivateNetwork::fail(const std::string& what) {
  error_ = what + ": " + std::strerror(errno);
  return false;
}

bool PrivateNetwork::setUp(const std::string& name) {
  ifreq request = requestFor(name);
  if (::ioctl(control_, SIOCGIFFLAGS, &request) != 0) {
    return fail("SIOCGIFFLAGS " + name);
  }
  // The flags are read first so that IFF_UP joins those already set instead of replacing them.
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  return ::ioctl(control_, SIOCSIFFLAGS, &request) == 0 || fail("SIOCSIFFLAGS " + name);
}

bool PrivateNetwork::bringUpLoopback() {
  return setUp("lo");
}

bool PrivateNetwork::addInterface(const std::string& name, const std::string& address, int prefix,
                                  bool up) {
  const int device = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (device < 0) {
    return fail("/dev/net/tun");
  }
  // The interface lives as long as the descriptor.
  devices_.push_back(device);
  ifreq request = requestFor(name);
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (::ioctl(device, TUNSETIFF, &request) != 0) {
    return fail("TUNSETIFF " + name);
  }
  in_addr parsed;
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    // inet_pton leaves errno alone for a malformed address, and fail() reports errno.
    errno = EINVAL;
    return fail(address);
  }
  // Address, netmask and flags share a union in ifreq, so each call starts from a fresh request.
  request = requestFor(name);
  request.ifr_addr = ipv4(parsed.s_addr);
  if (::ioctl(control_, SIOCSIFADDR, &request) != 0) {
    return fail("SIOCSIFADDR " + name);
  }
  request = requestFor(name);
  // Prefix 24 shifts by 8 to 0xFFFFFF00, that is 255.255.255.0. Prefix 0 is taken apart because
  // shifting 32 bits by 32 is undefined.
  request.ifr_netmask = ipv4(prefix == 0 ? 0 : htonl(0xFFFFFFFFu << (32 - prefix)));
  if (::ioctl(control_, SIOCSIFNETMASK, &request) != 0) {
    return fail("SIOCSIFNETMASK " + name);
  }
  return !up || setUp(name);
}

}  // namespace vorlap::testing
