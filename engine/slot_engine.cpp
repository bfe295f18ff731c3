#include "engine/slot_engine.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/status_messages.h"
#include "log/event_log.h"
#include "net/host_addresses.h"
#include "system/thread_name.h"

namespace vorlap {

namespace {

constexpr int kListenBacklog = 64;
constexpr std::size_t kLargestRead = 8;
// Datagrams taken off the receive socket at once: under a flood one system call serves many.
constexpr int kReceiveBatch = 32;
// The set-up is a socket, a bind and a listen; the wait only guards against a thread that
// never reports, so it is generous.
constexpr std::chrono::milliseconds kSetUpTimeout{5000};
// Pause after a failed wait or accept that no stop caused (no descriptor left, say), so
// that the listener does not spin.
constexpr std::chrono::milliseconds kRetryPause{50};
// How long a start waits for the host-name lookup that stands in for interface addresses.
constexpr std::chrono::milliseconds kLookupWait{300};
// How long a failing worker waits for the run's other threads to end before it lets go of
// what the player holds: long enough for a tap in progress (two 50 ms waits).
constexpr std::chrono::milliseconds kFailureWait{1000};
// Keep-alive of a presence connection: a dead peer (gone from the network without a word) is
// found about 9 s after its last sign of life (9.3 s measured on Linux, link_down_test), well
// inside 15 s; a Windows older than 10 1709, which makes ten probes whatever it is asked,
// takes 14 s.
constexpr int kKeepAliveIdleSeconds = 4;
constexpr int kKeepAliveIntervalSeconds = 1;
constexpr int kKeepAliveProbes = 5;

// The hooks' burst around the datagrams taken at once, when there is more than one; ended
// however their handling ends.
class Burst {
 public:
  Burst(SlotHooks& hooks, int datagrams) : hooks_(datagrams > 1 ? &hooks : nullptr) {
    if (hooks_ != nullptr) {
      hooks_->burstBegins();
    }
  }
  ~Burst() {
    if (hooks_ != nullptr) {
      hooks_->burstEnded();
    }
  }
  Burst(const Burst&) = delete;
  Burst& operator=(const Burst&) = delete;

 private:
  SlotHooks* hooks_;
};

// The workers as the log names them when they fail.
constexpr const char* kPresenceWorker = "presence listener";
constexpr const char* kReceiveWorker = "receive loop";
constexpr const char* kTurboWorker = "turbo worker";

// Where a shutdown does not wake a waiting thread, the listener waits in slices and looks
// at the stop request between them.
int waitSliceMs() {
  return net::shutdownWakesWaiters() ? -1 : 250;
}

// The host-name lookup on a thread of its own, waited for kLookupWait at most: a resolver
// that does not answer must not hold the start, which waits for this thread's set-up. The
// lookup that comes too late is dropped with its thread.
std::string boundedLookup(const std::function<std::string()>& hostName) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::string host;
  };
  const auto answer = std::make_shared<Answer>();
  try {
    std::thread([answer, hostName] {
      std::string host;
      try {
        host = hostName();
      } catch (const std::exception& e) {
        eventLog().append((std::string("host name lookup failed: ") + e.what() + "\n").c_str());
      } catch (...) {
        eventLog().append("host name lookup failed\n");
      }
      std::lock_guard<std::mutex> guard(answer->mutex);
      answer->host = std::move(host);
      answer->done = true;
      answer->ready.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    eventLog().append(
        (std::string("host name lookup not made: the system gave no thread for it (") + e.what() +
         ")\n")
            .c_str());
    return {};
  }
  std::unique_lock<std::mutex> lock(answer->mutex);
  answer->ready.wait_for(lock, kLookupWait, [&answer] { return answer->done; });
  return answer->done ? answer->host : std::string();
}

}  // namespace

SlotEngine::SlotEngine(SlotHooks& hooks, const SlotSettings& settings,
                       const TurboCounters& counters)
    : hooks_(hooks),
      settings_(settings),
      counters_(counters),
      senders_(net::AddressFilter::lanOnly),
      lookup_{net::interfaceAddressTexts, net::hostAddress},
      input_(hooks, [this](const std::string& message) { log(message); }) {}

void SlotEngine::setStoppedNotice(std::function<void()> notice) {
  std::lock_guard<std::mutex> guard(mutex_);
  stoppedNotice_ = std::move(notice);
}

void SlotEngine::setRunNotice(std::function<void()> notice) {
  std::lock_guard<std::mutex> guard(mutex_);
  runNotice_ = std::move(notice);
}

void SlotEngine::runChanged() const {
  std::function<void()> notice;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    notice = runNotice_;
  }
  if (notice) {
    notice();
  }
}

void SlotEngine::setAllowedSenders(std::function<net::AddressFilter()> senders) {
  std::lock_guard<std::mutex> guard(mutex_);
  senders_ = std::move(senders);
}

void SlotEngine::setAddressLookup(AddressLookup lookup) {
  std::lock_guard<std::mutex> guard(mutex_);
  lookup_ = std::move(lookup);
}

void SlotEngine::setLogPrefix(const char* text) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::memset(logPrefix_, 0, sizeof logPrefix_);
  std::strncpy(logPrefix_, text, sizeof logPrefix_ - 1);
}

std::string SlotEngine::logPrefix() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return logPrefix_;
}

void SlotEngine::log(const std::string& message, Folding folding) const {
  eventLog().append((logPrefix() + message).c_str(), folding);
}

std::shared_ptr<SlotRun> SlotEngine::currentRun() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return run_;
}

int SlotEngine::runningThreads() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return liveThreads_;
}

bool SlotEngine::waitThreadsEnded(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return threadsChanged_.wait_for(lock, timeout, [this] { return liveThreads_ == 0; });
}

// A detached thread counted by the slot and by its run. No exception ends a thread unseen:
// a failing entry is logged and stops the player.
bool SlotEngine::launch(Entry entry, const char* name, const char* worker,
                        const std::shared_ptr<SlotRun>& run) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++liveThreads_;
  }
  run->threadStarted();
  try {
    std::thread thread([this, entry, worker, run] {
      try {
        (this->*entry)(run);
      } catch (const std::exception& e) {
        failed(run, worker, e.what(), 1);
      } catch (...) {
        failed(run, worker, "an unknown error", 1);
      }
      run->threadEnded();
      threadEnded();
    });
    nameThread(thread, name);
    thread.detach();
    return true;
  } catch (const std::system_error& e) {
    run->threadEnded();
    threadEnded();
    log(std::string(" ") + worker + " not started: the system gave no thread for it (" + e.what() +
            "); press start to try again\n",
        Folding::kNever);
    return false;
  }
}

void SlotEngine::threadEnded() {
  std::lock_guard<std::mutex> guard(mutex_);
  --liveThreads_;
  threadsChanged_.notify_all();
}

bool SlotEngine::start() {
  const auto run = std::make_shared<SlotRun>();
  std::function<net::AddressFilter()> senders;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    senders = senders_;
  }
  run->senders = std::make_shared<const net::AddressFilter>(senders());
  {
    std::lock_guard<std::mutex> guard(mutex_);
    run_ = run;
  }
  const bool listenerStarted =
      launch(&SlotEngine::presenceListener, "vorlap-presence", kPresenceWorker, run);
  if (!listenerStarted) {
    log(status::kTcpFailed);
  }
  if (!listenerStarted || !run->waitListenerSetUp(kSetUpTimeout) ||
      run->listenerSetupFailed.load() != 0) {
    // The listener has logged its failure and ends by itself; nothing else was started.
    run->requestStop();
    run->closeSockets();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (run_ == run) {
        run_.reset();
      }
    }
    runChanged();
    return false;
  }
  if (!launch(&SlotEngine::receiveLoop, "vorlap-receive", kReceiveWorker, run)) {
    log(status::kUdpFailed);
    closeRun(run);
    return false;
  }
  const bool turboStarted = launch(&SlotEngine::turboWorker, "vorlap-turbo", kTurboWorker, run);
  if (!run->waitReceiveSetUp(kSetUpTimeout) || !turboStarted ||
      run->receiveSetupFailed.load() != 0) {
    closeRun(run);
    return false;
  }
  runChanged();
  // A worker that failed during the start has stopped the run already.
  return currentRun() == run;
}

void SlotEngine::close() {
  std::shared_ptr<SlotRun> run;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    run = std::move(run_);
  }
  endRun(run);
}

void SlotEngine::closeRun(const std::shared_ptr<SlotRun>& expected) {
  std::shared_ptr<SlotRun> run;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (run_ != expected) {
      return;
    }
    run = std::move(run_);
  }
  endRun(run);
}

void SlotEngine::endRun(const std::shared_ptr<SlotRun>& run) {
  if (run) {
    run->requestStop();
    hooks_.turboFlags().wake();
    run->closeSockets();
  }
  log(status::kServerClose);
  net::cleanup();
  if (run) {
    runChanged();
  }
}

void SlotEngine::workerFailed(const char* worker, const std::string& what) {
  failed(currentRun(), worker, what, 0);
}

void SlotEngine::failed(const std::shared_ptr<SlotRun>& run, const char* worker,
                        const std::string& what, int ownThreads) {
  const std::string failure = std::string(" ") + worker + " failed: " + what;
  bool current = false;
  std::function<void()> notice;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    current = run != nullptr && run_ == run;
    if (current) {
      run_.reset();
    }
    notice = stoppedNotice_;
  }
  if (!current) {
    // Stopped already: that stop lets go of what the player holds.
    log(failure + "\n");
    return;
  }
  run->listenerSetupFailed.store(1);
  run->requestStop();
  hooks_.turboFlags().wake();
  run->closeSockets();
  // A start that waits for the set-up goes on at once, and finds the run stopped.
  run->markListenerSetUp();
  run->markReceiveSetUp();
  // Whatever the run's other threads were doing ends before the release, so nothing is
  // pressed again after it.
  run->waitThreads(ownThreads, kFailureWait);
  std::string outcome;
  try {
    const Released released = input_.releaseAll();
    if (released.any()) {
      outcome = "; released " + released.text();
    }
  } catch (const std::exception& e) {
    outcome = std::string("; letting go failed too: ") + e.what();
  } catch (...) {
    outcome = "; letting go failed too";
  }
  log(std::strcmp(worker, kPresenceWorker) == 0 ? status::kTcpFailed : status::kUdpFailed);
  log(failure + outcome + "; press start to try again\n");
  net::cleanup();
  runChanged();
  if (notice) {
    notice();
  }
}

bool SlotEngine::deliverWhileRunning(const std::uint8_t* bytes, std::size_t length,
                                     const SenderId& sender) {
  const std::shared_ptr<SlotRun> run = currentRun();
  if (!run || length == 0 || (length > settings_.datagramBytes && settings_.oversizedDropped)) {
    return false;
  }
  return input_.deliver(run.get(), bytes, std::min(length, settings_.datagramBytes), sender);
}

// The line after an "[X]": why the socket could not be set up and what the user can do.
std::string SlotEngine::failureReason(const char* kind, const net::SocketError& why) const {
  const std::string port = std::to_string(boundPort());
  std::string advice;
  if (why.addressInUse) {
    advice = settings_.portEditable
                 ? "another program holds this port: close it, or type another port and "
                   "press start again"
                 : "another program holds this port: close it and press start again";
  } else if (why.permissionDenied) {
    advice = settings_.portEditable ? "ports below 1024 need administrator rights: type a port "
                                      "from 1024 to 65535 and press start again"
                                    : "this port needs rights the program does not have";
  } else {
    advice = "press start to try again";
  }
  return std::string(" ") + kind + " port " + port + ": " + why.text + "; " + advice + "\n";
}

void SlotEngine::refuse(const net::AddressFilter& filter, std::uint32_t address) {
  if (refusals_.due()) {
    log(filter.refusal(address));
  }
}

void SlotEngine::presenceListener(const std::shared_ptr<SlotRun>& run) {
  bool failed = !net::startup();
  const net::SocketHandle listening = net::openStreamSocket();
  run->listeningSocket.store(listening);
  if (listening == net::kInvalidSocket) {
    failed = true;
  } else {
    net::setReuseAddress(listening);
    failed = failed || !net::bindAny(listening, boundPort()) ||
             !net::listenOn(listening, kListenBacklog);
  }
  const net::SocketError why = failed ? net::lastSocketError() : net::SocketError{};
  if (failed) {
    run->listenerSetupFailed.store(1);
    // Closed before the set-up is reported, so that a new start never finds this socket.
    run->listeningSocket.close();
  }
  AddressLookup lookup;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    lookup = lookup_;
  }
  std::vector<std::string> addresses = lookup.interfaces();
  if (addresses.empty()) {
    std::string host = boundedLookup(lookup.hostName);
    if (!host.empty()) {
      addresses.push_back(std::move(host));
    }
  }
  for (const std::string& address : addresses) {
    eventLog().append((address + "\n").c_str(), Folding::kNever);
  }
  log(failed ? status::kTcpFailed : status::kTcpOk, Folding::kNever);
  if (failed) {
    log(failureReason("tcp", why), Folding::kNever);
  }
  run->markListenerSetUp();
  if (!failed) {
    holdPresence(*run);
  }
  run->presenceSocket.close();
  run->listeningSocket.close();
}

// Accepts presence connections and reads what the held one sends, in one wait. A new
// connection replaces the one held, so a peer that never closes cannot lock the player's
// client out. A connection its peer ended (a close, a reset, or keep-alive probes that went
// unanswered) lets go of what senders from the peer's address hold; one the server ended (a
// replacement, a goodbye) lets go of nothing at once, as the same hand-held may be back. When
// another address took it, the old address has lost the keep-alive that would find it dead,
// so its silence stands in for it (releaseSilent).
void SlotEngine::holdPresence(SlotRun& run) {
  std::string peer;
  std::uint32_t peerAddress = 0;
  std::uint8_t discarded[kLargestRead];
  const std::size_t readSize = std::min(settings_.presenceReadBytes, sizeof discarded);
  while (!run.stopRequested()) {
    int ready = 0;
    int got = 1;
    std::uint32_t acceptedFrom = 0;
    net::SocketHandle accepted = net::kInvalidSocket;
    // The listener also wakes for a taken connection's silence: its address may send nothing
    // that would wake the receive loop.
    const int silenceMs = input_.silenceWaitMs(waitSliceMs());
    {
      const net::SocketField::Use listening = run.listeningSocket.use();
      const net::SocketField::Use presence = run.presenceSocket.use();
      if (listening.handle() == net::kInvalidSocket) {
        return;
      }
      const net::SocketHandle watched[] = {listening.handle(), presence.handle()};
      ready = net::waitReadable(watched, 2, silenceMs >= 0 ? silenceMs : waitSliceMs());
      if (ready > 0 && (ready & 2) != 0) {
        got = net::receiveStream(presence.handle(), discarded, readSize);
      }
      if (ready > 0 && (ready & 1) != 0) {
        accepted = net::acceptConnection(listening.handle(), &acceptedFrom);
      }
    }
    if (run.stopRequested()) {
      net::shutdownAndClose(accepted);
      return;
    }
    if (ready < 0 || ((ready & 1) != 0 && accepted == net::kInvalidSocket)) {
      run.sleepUnlessStopped(kRetryPause);
    }
    if (ready <= 0) {
      continue;
    }
    // A read of 0 or an error ends the connection; so does data while the disconnected
    // mark is set. A connection the disconnect datagram closed is closed already.
    const bool peerEnded = got <= 0 && run.disconnected.load() == 0;
    if ((ready & 2) != 0 && (got <= 0 || run.disconnected.load() != 0) &&
        run.presenceSocket.close()) {
      run.clearPresencePeer();
      std::string letGo;
      if (peerEnded) {
        const Released released = input_.releaseAddress(peerAddress);
        if (released.any()) {
          letGo = " (released " + released.text() + ")";
        }
      }
      log(std::string(status::kConnectionClosed) + peer + letGo + "\n");
      if (peerEnded) {
        hooks_.presenceEnded(peerAddress);
      }
      hooks_.presenceChanged();
    }
    if (accepted == net::kInvalidSocket) {
      continue;
    }
    if (!run.senders->allows(acceptedFrom)) {
      net::shutdownAndClose(accepted);
      refuse(*run.senders, acceptedFrom);
      continue;
    }
    const bool replaced = run.presenceSocket.close();
    if (replaced) {
      log(std::string(status::kConnectionClosed) + peer + "\n");
    }
    input_.presenceMoved(replaced, peerAddress, acceptedFrom);
    // Probes carry no data: the client still gets nothing from the server.
    net::setKeepAlive(accepted, kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds, kKeepAliveProbes);
    run.presenceSocket.store(accepted);
    run.disconnected.store(0);
    peerAddress = acceptedFrom;
    run.setPresencePeer(acceptedFrom);
    peer = net::dottedQuad(acceptedFrom);
    log(std::string(status::kAccepted) + peer + "\n");
    hooks_.connectionAccepted(peer);
    hooks_.presenceChanged();
  }
}

void SlotEngine::receiveLoop(const std::shared_ptr<SlotRun>& run) {
  const net::SocketHandle socket = net::openDatagramSocket();
  run->receiveSocket.store(socket);
  const bool failed = socket == net::kInvalidSocket || !net::bindAny(socket, boundPort());
  const net::SocketError why = failed ? net::lastSocketError() : net::SocketError{};
  run->receiveSetupFailed.store(failed ? 1 : 0);
  log(failed ? status::kUdpFailed : status::kUdpOk, Folding::kNever);
  if (failed) {
    log(failureReason("udp", why), Folding::kNever);
  }
  run->markReceiveSetUp();
  // An unbound socket would wait for ever, so a failed set-up ends the loop at once.
  std::uint8_t datagrams[kReceiveBatch * kLargestRead];
  net::ReceiveResult received[kReceiveBatch];
  const std::size_t capacity = std::min(settings_.datagramBytes, kLargestRead);
  bool ended = failed;
  while (!ended && !run->stopRequested()) {
    // Without a sender that holds something under the silence rule, the loop only wakes for
    // a datagram.
    const int waitMs = input_.silenceWaitMs(waitSliceMs());
    int count = 0;
    {
      const net::SocketField::Use use = run->receiveSocket.use();
      if (use.handle() == net::kInvalidSocket) {
        break;
      }
      const net::SocketHandle watched[] = {use.handle()};
      if (waitMs < 0 || net::waitReadable(watched, 1, waitMs) != 0) {
        count = net::receiveDatagrams(use.handle(), datagrams, capacity, received, kReceiveBatch);
      }
    }
    const Burst burst(hooks_, count);
    for (int i = 0; i < count && !ended; ++i) {
      const net::ReceiveResult& datagram = received[i];
      ended = datagram.bytes < 0 || run->stopRequested();
      // A stray empty or oversized datagram must not end the player's loop, and a refused
      // sender is dropped before any handling.
      if (ended || datagram.bytes == 0 || (datagram.oversized && settings_.oversizedDropped)) {
        continue;
      }
      if (!run->senders->allows(datagram.senderAddress)) {
        refuse(*run->senders, datagram.senderAddress);
        continue;
      }
      input_.deliver(run.get(), datagrams + static_cast<std::size_t>(i) * capacity,
                     static_cast<std::size_t>(datagram.bytes),
                     SenderId::udp(datagram.senderAddress, datagram.senderPort));
    }
  }
  run->receiveSocket.close();
}

// Waits without waking while no face button is held, so an idle player costs nothing.
void SlotEngine::turboWorker(const std::shared_ptr<SlotRun>& run) {
  TurboFlags& flags = hooks_.turboFlags();
  unsigned tick = 0;
  while (!run->stopRequested()) {
    flags.waitForHeld([&run] { return run->stopRequested(); });
    if (run->stopRequested()) {
      return;
    }
    turboPass(
        flags, counters_, tick, [this](int face, bool down) { hooks_.turboKey(face, down); },
        [&run] { run->sleepUnlessStopped(kTurboPulsePause); });
    tick = nextTurboTick(tick);
    run->sleepUnlessStopped(kTurboPassPause);
  }
}

}  // namespace vorlap
