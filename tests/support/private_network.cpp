/*
 * Gives tests Linux network namespaces in three forms: one for the calling process, one for a
 * short-lived thread, and one held by a child shell and joined to the caller's by a veth pair. The
 * first two configure interfaces through ioctl calls on a datagram socket, which acts on the
 * namespace it was opened in and so is opened after the unshare. The third uses ip commands, and
 * steers the child through two pipes, one line out and one line back. Its steps depend on each
 * other: the child's namespace must exist before the link is made, and the link before the child
 * sets up its end.
 */
#include "tests/support/private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vorlap::testing {

namespace {
// The zeroed structure supplies the terminator, so a name is cut to 15 characters. Address,
// netmask and flags share one union in ifreq, which is why callers start a fresh request for each
// kind of value.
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
  // Both structures are 16 bytes on Linux; copying the bytes avoids reading one type through a
  // pointer to the other.
  std::memcpy(&plain, &address, sizeof address);
  return plain;
}

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // The text goes out in a single write because the kernel accepts an id map only as one write.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Maps this user to root inside the new user namespace, so that it may bring loopback up.
bool mapToRoot(uid_t uid, gid_t gid) {
  // The order matters: without privileges the kernel refuses gid_map until setgroups is denied. A
  // map of "0 1000 1" makes the outside id 1000 appear as 0 inside, for one id.
  return writeFile("/proc/self/setgroups", "deny") &&
         writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

bool loopbackUp(std::string* why) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  ifreq request = requestFor("lo");
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    // The flags were read first so that the others keep their values when these two are added.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!ok) {
    *why = std::string("bringing loopback up: ") + std::strerror(errno);
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool enterPrivateNetwork(std::string* why) {
  if (::unshare(CLONE_NEWNET) != 0) {
    // Kept because the second attempt overwrites errno, and the message reports both reasons.
    const int asIs = errno;
    // Read before the unshare: in a new user namespace without a map, these calls return the
    // overflow id instead of the real one.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // The kernel refuses CLONE_NEWUSER to a process with more than one thread.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !mapToRoot(uid, gid)) {
      *why = std::string("no network namespace could be made (as root: ") + std::strerror(asIs) +
             "; in a user namespace: " + std::strerror(errno) +
             "); run the tests as root or allow unprivileged user namespaces";
      return false;
    }
  }
  return loopbackUp(why);
}

PrivateNetwork::~PrivateNetwork() {
  for (const int device : devices_) {
    ::close(device);
  }
  if (control_ >= 0) {
    ::close(control_);
  }
}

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
    // True means that the body was run, not that its steps succeeded. Writing to the caller's
    // variables from this thread is sound because run() joins it before returning.
    made = true;
    body(network);
  });
  inside.join();
  return made;
}

bool PrivateNetwork::fail(const std::string& what) {
  // Reads errno, so it must be called before anything else can change it. It returns false so that
  // callers can fail in one expression.
  error_ = what + ": " + std::strerror(errno);
  return false;
}

bool PrivateNetwork::setUp(const std::string& name) {
  ifreq request = requestFor(name);
  if (::ioctl(control_, SIOCGIFFLAGS, &request) != 0) {
    return fail("SIOCGIFFLAGS " + name);
  }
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
  // The device carries bare IP packets, without the extra header that TUN otherwise puts before
  // each.
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (::ioctl(device, TUNSETIFF, &request) != 0) {
    return fail("TUNSETIFF " + name);
  }
  in_addr parsed;
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    // inet_pton() returns 0 for malformed text without setting errno, which fail() is about to
    // read.
    errno = EINVAL;
    return fail(address);
  }
  request = requestFor(name);
  request.ifr_addr = ipv4(parsed.s_addr);
  if (::ioctl(control_, SIOCSIFADDR, &request) != 0) {
    return fail("SIOCSIFADDR " + name);
  }
  request = requestFor(name);
  // A prefix of 24 shifts by 8 and gives 0xFFFFFF00, that is 255.255.255.0. Zero is handled apart
  // because shifting a 32-bit value by 32 is undefined.
  request.ifr_netmask = ipv4(prefix == 0 ? 0 : htonl(0xFFFFFFFFu << (32 - prefix)));
  if (::ioctl(control_, SIOCSIFNETMASK, &request) != 0) {
    return fail("SIOCSIFNETMASK " + name);
  }
  return !up || setUp(name);
}

namespace {

// Interface names on Linux hold at most 15 characters; these have 11 and 12.
constexpr const char* kDesktopEnd = "vorlap-desk";
constexpr const char* kPhoneEnd = "vorlap-phone";

// A line from `fd` within 10 s; empty when none came.
std::string lineFrom(int fd) {
  std::string line;
  char c = 0;
  pollfd watched{fd, POLLIN, 0};
  // Reading byte by byte leaves whatever follows the newline in the pipe for the next call. If the
  // input ends or stalls midway, the part already read is returned.
  while (::poll(&watched, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  return line;
}

}  // namespace

PhoneNetwork::PhoneNetwork() {
  int commands[2];
  int answers[2];
  // Close-on-exec keeps the shell from inheriting the write end of its own input, which would stop
  // it from ever seeing that input end. The copies that dup2 makes on 0 and 1 lose the flag and
  // survive the exec.
  if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
    problem_ = "no pipes to the phone's namespace";
    return;
  }
  // The holder: a shell in a namespace of its own, which sets up its end, or takes it down or
  // up, when told to, and holds the namespace until its input ends. Between fork and exec only
  // system calls.
  const std::string phone = kPhoneEnd;
  // Built before the fork, since allocating memory in the child is not allowed for if other
  // threads exist. Each command prints one line, done or failed, because tell() reads one line per
  // command.
  const std::string setUp =
      "while read command; do case $command in "
      "go) ip addr add " +
      std::string(kPhone) + "/24 dev " + phone + " && ip link set " + phone +
      " up && ip link set lo up && echo done || echo failed ;; "
      "down|up) ip link set " +
      phone +
      " $command && echo done || echo failed ;; "
      "esac; done";
  holder_ = ::fork();
  if (holder_ == 0) {
    ::dup2(commands[0], 0);
    ::dup2(answers[1], 1);
    // Reported only after the unshare, so that the parent does not name this process in the ip
    // command while it is still in the old namespace.
    const bool unshared = ::unshare(CLONE_NEWNET) == 0;
    if (::write(1, unshared ? "u\n" : "x\n", 2) != 2 || !unshared) {
      ::_exit(1);
    }
    ::execl("/bin/sh", "sh", "-c", setUp.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(commands[0]);
  ::close(answers[1]);
  toHolder_ = commands[1];
  fromHolder_ = answers[0];
  // The parent has closed its copy of the child's writing end, so a child that dies ends this wait
  // at once.
  if (holder_ < 0 || lineFrom(fromHolder_) != "u") {
    problem_ = "the phone's namespace could not be made";
    return;
  }
  // The phone's end is created directly in the holder's namespace, found by its process id, and
  // never has to be moved there.
  const std::string link = std::string("ip link add ") + kDesktopEnd + " type veth peer name " +
                           kPhoneEnd + " netns " + std::to_string(holder_) + " && ip addr add " +
                           kDesktop + "/24 dev " + kDesktopEnd + " && ip link set " + kDesktopEnd +
                           " up";
  if (std::system(link.c_str()) != 0) {
    problem_ = "the veth pair could not be made: " + link;
    return;
  }
  if (!tell("go")) {
    problem_ = "the phone's end did not come up";
  }
}

bool PhoneNetwork::tell(const std::string& command) {
  const std::string line = command + "\n";
  return ::write(toHolder_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
         lineFrom(fromHolder_) == "done";
}

PhoneNetwork::~PhoneNetwork() {
  if (toHolder_ >= 0) {
    ::close(toHolder_);
  }
  if (fromHolder_ >= 0) {
    ::close(fromHolder_);
  }
  // Both ends go with it, at once, so that the next phone of the same test program can take
  // their names.
  if (problem_.empty() && std::system((std::string("ip link del ") + kDesktopEnd).c_str()) != 0) {
    std::fprintf(stderr, "the veth pair %s could not be removed\n", kDesktopEnd);
  }
  // The check matters beyond tidiness: after a failed fork holder_ is -1, and kill(-1) would
  // signal every process this user may signal. Waiting afterwards leaves no zombie.
  if (holder_ > 0) {
    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
  }
}

std::string PhoneNetwork::namespacePath() const {
  // Names the right namespace only while the holder lives, thus no longer than this object.
  return "/proc/" + std::to_string(holder_) + "/ns/net";
}

bool PhoneNetwork::cut() {
  return tell("down");
}

bool PhoneNetwork::mend() {
  return tell("up");
}

}  // namespace vorlap::testing
