#include "tests/link/link_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "protocol/status_messages.h"
#include "win/platform/recording_platform.h"

namespace vorlap::testing {

namespace {

sockaddr_in address(std::uint32_t host, std::uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(host);
  return a;
}

std::uint16_t boundPort(int fd) {
  sockaddr_in a;
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

bool bindable(int type, std::uint16_t port, std::uint16_t* chosen) {
  const int fd = ::socket(AF_INET, type, 0);
  if (type == SOCK_STREAM) {
    // As the presence listener binds: a connection of an earlier test in TIME_WAIT on the
    // port does not keep it from listening there.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  const sockaddr_in a = address(INADDR_ANY, port);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  if (ok && chosen != nullptr) {
    *chosen = boundPort(fd);
  }
  ::close(fd);
  return ok;
}

int entries(const char* directory) {
  DIR* dir = ::opendir(directory);
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') {
      ++count;
    }
  }
  ::closedir(dir);
  return count;
}

std::mutex noticeMutex;
std::condition_variable noticeAdded;
std::vector<std::string> noticeTexts;

void recordNotice(const char* address) {
  {
    std::lock_guard<std::mutex> guard(noticeMutex);
    noticeTexts.emplace_back(address);
  }
  noticeAdded.notify_all();
}

RecordingPlatform& recordingPlatform() {
  static RecordingPlatform backend;
  return backend;
}

}  // namespace

void CapturedLog::append(const char* text) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    text_ += text;
  }
  grown_.notify_all();
}

std::string CapturedLog::text() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return text_;
}

namespace {
int occurrences(const std::string& text, const std::string& needle) {
  int found = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++found;
  }
  return found;
}
}  // namespace

bool CapturedLog::waitFor(const std::string& needle, int count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return grown_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                         [&] { return occurrences(text_, needle) >= count; });
}

int CapturedLog::count(const std::string& needle) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return occurrences(text_, needle);
}

std::uint16_t freePort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint16_t port = 0;
    if (bindable(SOCK_DGRAM, 0, &port) && bindable(SOCK_STREAM, port, nullptr)) {
      return port;
    }
  }
  ADD_FAILURE() << "no free port";
  return 0;
}

bool portIsFree(std::uint16_t port) {
  return bindable(SOCK_DGRAM, port, nullptr) && bindable(SOCK_STREAM, port, nullptr);
}

int openDescriptors() {
  // The directory's own descriptor is among the entries.
  return entries("/proc/self/fd") - 1;
}

int runningThreads() {
  return entries("/proc/self/task");
}

UdpClient::UdpClient() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
  const sockaddr_in a = address(INADDR_LOOPBACK, 0);
  ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  port_ = boundPort(fd_);
}

UdpClient::~UdpClient() {
  ::close(fd_);
}

void UdpClient::send(std::uint16_t port, const std::vector<std::uint8_t>& bytes) const {
  const sockaddr_in to = address(INADDR_LOOPBACK, port);
  ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to),
            static_cast<ssize_t>(bytes.size()));
}

TcpClient::TcpClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  timeval patience{kPatienceMs / 1000, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const sockaddr_in to = address(INADDR_LOOPBACK, port);
  connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

TcpClient::~TcpClient() {
  ::close(fd_);
}

void TcpClient::send(const std::string& bytes) const {
  ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

int TcpClient::read() const {
  char buffer[16];
  return static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
}

void LinkTest::SetUp() {
  installPlatform(&recordingPlatform());
  eventLog().setEchoToStderr(false);
  eventLog().setSink(&log_);
  {
    std::lock_guard<std::mutex> guard(noticeMutex);
    noticeTexts.clear();
  }
  setConnectionNotice(recordNotice);
  slot_ = new PlayerSlot(1);
  port_ = freePort();
}

void LinkTest::TearDown() {
  stop();
  const bool ended = threadsEnded();
  EXPECT_TRUE(ended) << "a thread of the slot outlived its run";
  eventLog().setSink(nullptr);
  setConnectionNotice(nullptr);
  // A thread that is still running holds the slot; leaking it beats a use after free.
  if (ended) {
    delete slot_;
  }
}

bool LinkTest::start(std::int32_t port, const std::string& portText) {
  slot_->port.store(port);
  slot_->setLogPrefix(portText.c_str());
  const bool started = startSlot(*slot_);
  runs_.push_back(slot_->currentRun());
  return started;
}

void LinkTest::stop() {
  const std::shared_ptr<SlotRun> run = slot_->currentRun();
  if (run && !run->stopRequested()) {
    closeSlot(*slot_);
  }
}

bool LinkTest::threadsEnded() {
  for (const std::shared_ptr<SlotRun>& run : runs_) {
    if (!run->waitThreadsEnded(kPatienceMs)) {
      return false;
    }
  }
  return true;
}

void LinkTest::sync() {
  const std::string disconnection = line(status::kDisconnection);
  const int seen = log_.count(disconnection);
  client_.send(port_, {'z'});
  ASSERT_TRUE(log_.waitFor(disconnection, seen + 1)) << log_.text();
}

std::vector<std::string> LinkTest::notices(std::size_t count) const {
  std::unique_lock<std::mutex> lock(noticeMutex);
  noticeAdded.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                       [&] { return noticeTexts.size() >= count; });
  return noticeTexts;
}

}  // namespace vorlap::testing
