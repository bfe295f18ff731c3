// A peer whose link goes down says nothing: no FIN, no reset. The server sits on one end of a
// veth pair, the client in a namespace of its own on the other; once the client's end goes
// down, the presence connection's keep-alive finds the peer dead and its key comes up. The
// time it took is printed, not asserted.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "tests/engine/player_slot/link_fixture.h"

namespace vorlap::testing {
namespace {

constexpr const char* kServerEnd = "vorlap-srv";
constexpr const char* kPeerEnd = "vorlap-peer";
constexpr const char* kServerAddress = "10.201.0.1";
constexpr const char* kPeerAddress = "10.201.0.2";
// Up's key of player 1.
constexpr const char* kUpDown = "keyDown 0x11";
constexpr const char* kUpUp = "keyUp 0x11";

bool shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

enum Step { kUnshared = 1, kMoved, kConnected, kLinkDown, kLinkIsDown, kDone, kFailed = 100 };

// The steps of the peer's thread, handed over one at a time. A wait ends false on a failure.
class Steps {
 public:
  void reach(int step) {
    std::lock_guard<std::mutex> guard(mutex_);
    step_ = step;
    changed_.notify_all();
  }
  bool await(int step) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return step_ >= step; }) &&
           step_ != kFailed;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int step_ = 0;
};

int connectedSocket(int type, std::uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, kServerAddress, &to.sin_addr);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(LinkTest, APeerWhoseLinkWentDownIsLetGo) {
  ASSERT_TRUE(shell(std::string("ip link add ") + kServerEnd + " type veth peer name " + kPeerEnd));
  ASSERT_TRUE(shell(std::string("ip addr add ") + kServerAddress + "/24 dev " + kServerEnd +
                    " && ip link set " + kServerEnd + " up"));
  ASSERT_TRUE(start());

  Steps steps;
  long peerThread = 0;
  std::chrono::steady_clock::time_point down;
  // The namespace belongs to this thread (and the commands it runs); it holds the peer's end
  // until the test is over, so that the server's end lives on without a carrier.
  std::thread peer([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      steps.reach(kFailed);
      return;
    }
    peerThread = ::syscall(SYS_gettid);
    steps.reach(kUnshared);
    steps.await(kMoved);
    int presence = -1;
    int datagrams = -1;
    if (shell(std::string("ip addr add ") + kPeerAddress + "/24 dev " + kPeerEnd +
              " && ip link set " + kPeerEnd + " up")) {
      for (int attempt = 0; attempt < 50 && presence < 0; ++attempt) {
        presence = connectedSocket(SOCK_STREAM, port_);
        if (presence < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
      datagrams = connectedSocket(SOCK_DGRAM, port_);
    }
    const std::uint8_t up[] = {'a', 0x80, 0x00, 0x00, 0x00};
    if (presence < 0 || datagrams < 0 || ::send(datagrams, up, sizeof up, 0) != sizeof up) {
      steps.reach(kFailed);
    } else {
      steps.reach(kConnected);
      steps.await(kLinkDown);
      down = std::chrono::steady_clock::now();
      steps.reach(shell(std::string("ip link set ") + kPeerEnd + " down") ? kLinkIsDown : kFailed);
      steps.await(kDone);
    }
    ::close(presence);
    ::close(datagrams);
  });

  const auto finish = [&] {
    steps.reach(kDone);
    peer.join();
  };
  if (!steps.await(kUnshared) || peerThread == 0) {
    finish();
    FAIL() << "the peer's namespace could not be made";
  }
  if (!shell(std::string("ip link set ") + kPeerEnd + " netns " + std::to_string(peerThread))) {
    finish();
    FAIL() << "the peer's end could not be moved into its namespace";
  }
  steps.reach(kMoved);
  if (!steps.await(kConnected) || !log_.waitFor(" accept connection from 10.201.0.2\n") ||
      !eventually([&] { return countOf(kUpDown) == 1; })) {
    finish();
    FAIL() << "the peer did not get through\n" << log_.text();
  }
  steps.reach(kLinkDown);
  steps.await(kLinkIsDown);
  const bool letGo = eventually([&] { return countOf(kUpUp) == 1; }, std::chrono::seconds(30));
  const auto took = std::chrono::steady_clock::now() - down;
  finish();
  ASSERT_TRUE(letGo) << log_.text();
  std::printf("the key came up %.1f s after the peer's link went down\n",
              std::chrono::duration<double>(took).count());
  EXPECT_EQ(log_.count(" connection closed from 10.201.0.2 (released 1 key)\n"), 1) << log_.text();
}

}  // namespace
}  // namespace vorlap::testing
