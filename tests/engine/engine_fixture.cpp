/*
 * Runs a slot engine for a test and records what it hands to its hooks. The hooks note what
 * reaches them under one mutex, and a test's thread reads copies of the records or waits, with a
 * time limit, on the condition variable they signal. SetUp only picks a port, so each test starts
 * the engine itself; TearDown closes it and checks that its threads have ended. The /proc readers
 * count descriptors, threads and wake-ups of the test process.
 */
#include "tests/engine/engine_fixture.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/status_messages.h"
#include "net/host_addresses.h"
#include "net/transport.h"

namespace vorlap::testing {

namespace {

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

}  // namespace

// The sender's record is changed before the lock is taken, as the mutex guards only this class's
// own fields. The datagram is recorded before any hold, so a test can see it while the loop is
// still held.
SenderFate RecordingHooks::datagram(SlotRun* run, const std::uint8_t* bytes, std::size_t length,
                                    SenderRecord& sender, const SenderTable&) {
  if (length > 0 && bytes[0] == 'z' && run != nullptr) {
    run->disconnect();
  }
  if (length > 1 && bytes[0] == 'a') {
    sender.buttons[1] = bytes[1];
    sender.holds = bytes[1] != 0;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  delivered_.push_back(
      {std::vector<std::uint8_t>(bytes, bytes + length), sender.id, burstsBegun_ > burstsEnded_});
  changed_.notify_all();
  // The flag is cleared first, so one holdNext() holds one datagram. The wait gives up the mutex,
  // which lets letGo() and the reading methods in, and it ends after kPatience even if letGo() is
  // never called.
  if (holdNext_) {
    holdNext_ = false;
    holding_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kPatience, [this] { return !holding_; });
  }
  return SenderFate::kStays;
}

void RecordingHooks::burstBegins() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++burstsBegun_;
}

void RecordingHooks::burstEnded() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++burstsEnded_;
}

void RecordingHooks::holdNext() {
  std::lock_guard<std::mutex> guard(mutex_);
  holdNext_ = true;
}

bool RecordingHooks::waitHeld() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kPatience, [this] { return holding_; });
}

void RecordingHooks::letGo() {
  std::lock_guard<std::mutex> guard(mutex_);
  holding_ = false;
  changed_.notify_all();
}

int RecordingHooks::burstsBegun() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return burstsBegun_;
}

int RecordingHooks::burstsEnded() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return burstsEnded_;
}

Released RecordingHooks::release(SenderRecord& sender, const SenderTable&) {
  Released released;
  released.keys = ButtonBits::of(sender.buttons).count();
  std::lock_guard<std::mutex> guard(mutex_);
  released_.push_back(sender.id);
  changed_.notify_all();
  return released;
}

// Counts the calls, not the senders. It signals nobody, as none of the waits looks at this count.
Released RecordingHooks::releaseAll(const SenderTable& senders) {
  Released released;
  released.keys = senders.heldByOthers(nullptr).count();
  std::lock_guard<std::mutex> guard(mutex_);
  ++releasedAll_;
  return released;
}

void RecordingHooks::connectionAccepted(const std::string& address) {
  std::lock_guard<std::mutex> guard(mutex_);
  accepted_.push_back(address);
  changed_.notify_all();
}

void RecordingHooks::turboKey(int face, bool down) {
  std::lock_guard<std::mutex> guard(mutex_);
  keys_.push_back({face, down});
  changed_.notify_all();
}

std::vector<Delivered> RecordingHooks::delivered() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return delivered_;
}

std::vector<SenderId> RecordingHooks::released() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return released_;
}

int RecordingHooks::releasedAll() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return releasedAll_;
}

std::vector<std::string> RecordingHooks::accepted() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return accepted_;
}

std::vector<TurboKey> RecordingHooks::keys() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return keys_;
}

bool RecordingHooks::waitForDelivered(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, patience, [&] { return delivered_.size() >= count; });
}

bool RecordingHooks::waitForKeys(std::size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return keys_.size() >= count; });
}

int openDescriptors() {
  // The directory's own descriptor is among the entries.
  return entries("/proc/self/fd") - 1;
}

int runningThreads() {
  return entries("/proc/self/task");
}

// A thread that ends during the walk reads as an empty name, which no prefix but an empty one
// matches. Linux keeps 15 characters of a thread's name, so a longer prefix finds nothing.
std::map<int, long> voluntarySwitches(const std::string& namePrefix) {
  std::map<int, long> byThread;
  DIR* dir = ::opendir("/proc/self/task");
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    if (name.rfind(namePrefix, 0) != 0) {
      continue;
    }
    std::ifstream status(task + "/status");
    std::string key;
    while (status >> key) {
      // The whole word is compared, so the nonvoluntary_ctxt_switches: line is not taken; the
      // number is the next word.
      if (key == "voluntary_ctxt_switches:") {
        status >> byThread[std::atoi(entry->d_name)];
      }
    }
  }
  ::closedir(dir);
  return byThread;
}

// hooks_ and counters_ are declared before engine_, so they exist when the engine is built on them
// and outlast it at destruction.
EngineTest::EngineTest(const SlotSettings& settings)
    : engine_(std::make_unique<SlotEngine>(hooks_, settings, counters_)) {}

void EngineTest::SetUp() {
  port_ = freePort();
  ASSERT_NE(port_, 0);
}

void EngineTest::TearDown() {
  stop();
  const bool ended = threadsEnded();
  EXPECT_TRUE(ended) << "a thread of the slot outlived its run";
  // A thread that is still running holds the engine; leaking it beats a use after free.
  if (!ended) {
    engine_.release();
  }
}

bool EngineTest::start(std::int32_t port, const std::string& portText) {
  engine_->setPort(port);
  engine_->setLogPrefix(portText.c_str());
  return engine_->start();
}

// Closes only when there is a current run, so TearDown can call it after a test that left none.
void EngineTest::stop() {
  if (engine_ && engine_->currentRun()) {
    engine_->close();
  }
}

// The count tells this marker from the one before, so an old one cannot end the wait; at 8 bits it
// repeats after 256 calls. The marker has to be the last datagram recorded, so nothing else may be
// sending meanwhile. A failed assertion leaves only sync(), and the calling test goes on.
void EngineTest::sync() {
  const std::vector<std::uint8_t> marker{'m', ++markers_};
  client_.send(port_, marker);
  ASSERT_TRUE(eventually([&] {
    const std::vector<Delivered> delivered = hooks_.delivered();
    return !delivered.empty() && delivered.back().bytes == marker;
  })) << log_.text();
}

std::string EngineTest::addressLines() {
  std::string lines;
  for (const std::string& address : net::reachableAddresses()) {
    lines += address + "\n";
  }
  return lines;
}

}  // namespace vorlap::testing
