/*
 * Drives one PlayerSlot through starts, datagrams and stops, and counts the process's descriptors
 * and threads. SetUp installs the platform and the notice callback before it creates the slot;
 * TearDown stops the slot and waits for the threads of all recorded runs before deleting it. The
 * callback is a plain function, so notices collect in file-level state under a mutex.
 */
#include "tests/link/link_fixture.h"

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "protocol/status_messages.h"
#include "win/platform/recording_platform.h"

namespace vorlap::testing {

namespace {

int entries(const char* directory) {
  DIR* dir = ::opendir(directory);
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Drops the "." and ".." entries; the names counted under /proc are numbers.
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

int openDescriptors() {
  // The directory's own descriptor is among the entries.
  return entries("/proc/self/fd") - 1;
}

int runningThreads() {
  return entries("/proc/self/task");
}

void LinkTest::SetUp() {
  installPlatform(&recordingPlatform());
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
  // Recorded so that threadsEnded can still wait for this run once a later start has replaced it
  // as the current one.
  runs_.push_back(slot_->currentRun());
  return started;
}

void LinkTest::stop() {
  const std::shared_ptr<SlotRun> run = slot_->currentRun();
  // Lets TearDown call stop again after a test has already stopped the slot.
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
  // Counted before sending: earlier calls leave the same line in the log, and counting afterwards
  // could include the new one and wait for a line that never comes.
  const int seen = log_.count(disconnection);
  client_.send(port_, {'z'});
  ASSERT_TRUE(log_.waitFor(disconnection, seen + 1)) << log_.text();
}

std::vector<std::string> LinkTest::notices(std::size_t count) const {
  std::unique_lock<std::mutex> lock(noticeMutex);
  // On a timeout the notices so far are returned, so the caller's comparison fails instead of
  // hanging.
  noticeAdded.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                       [&] { return noticeTexts.size() >= count; });
  return noticeTexts;
}

}  // namespace vorlap::testing
