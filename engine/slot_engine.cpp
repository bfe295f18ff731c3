#include "engine/slot_engine.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/status_messages.h"
#include "engine/thread_name.h"
#include "log/event_log.h"
#include "net/host_addresses.h"

namespace vorlap {

namespace {

constexpr int kListenBacklog = 64;
constexpr std::size_t kLargestRead = 8;
// The set-up is a socket, a bind and a listen; the wait only guards against a thread that
// never reports, so it is generous.
constexpr std::chrono::milliseconds kSetUpTimeout{5000};
// Pause after a failed wait or accept that no stop caused (no descriptor left, say), so
// that the listener does not spin.
constexpr std::chrono::milliseconds kRetryPause{50};
// How long a start waits for the host-name lookup that stands in for interface addresses.
constexpr std::chrono::milliseconds kLookupWait{300};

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
      std::string host = hostName();
      std::lock_guard<std::mutex> guard(answer->mutex);
      answer->host = std::move(host);
      answer->done = true;
      answer->ready.notify_all();
    }).detach();
  } catch (const std::system_error&) {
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
      lookup_{net::interfaceAddressTexts, net::hostAddress} {}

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

// A detached thread counted by the slot. Nothing leaves the thread by an exception: a
// failing entry just ends its thread.
bool SlotEngine::launch(Entry entry, const char* name, const std::shared_ptr<SlotRun>& run) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++liveThreads_;
  }
  try {
    std::thread([this, entry, name, run] {
      nameThisThread(name);
      try {
        (this->*entry)(run);
      } catch (...) {
      }
      threadEnded();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    threadEnded();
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
  const bool listenerStarted = launch(&SlotEngine::presenceListener, "vorlap-presence", run);
  if (!listenerStarted) {
    log(status::kTcpFailed);
  }
  if (!listenerStarted || !run->waitListenerSetUp(kSetUpTimeout) ||
      run->listenerSetupFailed.load() != 0) {
    // The listener has logged its failure and ends by itself; nothing else was started.
    run->requestStop();
    run->closeSockets();
    std::lock_guard<std::mutex> guard(mutex_);
    run_.reset();
    return false;
  }
  if (!launch(&SlotEngine::receiveLoop, "vorlap-receive", run)) {
    log(status::kUdpFailed);
    close();
    return false;
  }
  const bool turboStarted = launch(&SlotEngine::turboWorker, "vorlap-turbo", run);
  if (!run->waitReceiveSetUp(kSetUpTimeout) || !turboStarted ||
      run->receiveSetupFailed.load() != 0) {
    close();
    return false;
  }
  return true;
}

void SlotEngine::close() {
  std::shared_ptr<SlotRun> run;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    run = std::move(run_);
  }
  if (run) {
    run->requestStop();
    hooks_.turboFlags().wake();
    run->closeSockets();
  }
  log(status::kServerClose);
  net::cleanup();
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
// client out.
void SlotEngine::holdPresence(SlotRun& run) {
  std::string peer;
  std::uint8_t discarded[kLargestRead];
  const std::size_t readSize = std::min(settings_.presenceReadBytes, sizeof discarded);
  while (!run.stopRequested()) {
    int ready = 0;
    int got = 1;
    std::uint32_t acceptedFrom = 0;
    net::SocketHandle accepted = net::kInvalidSocket;
    {
      const net::SocketField::Use listening = run.listeningSocket.use();
      const net::SocketField::Use presence = run.presenceSocket.use();
      if (listening.handle() == net::kInvalidSocket) {
        return;
      }
      const net::SocketHandle watched[] = {listening.handle(), presence.handle()};
      ready = net::waitReadable(watched, 2, waitSliceMs());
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
    if ((ready & 2) != 0 && (got <= 0 || run.disconnected.load() != 0) &&
        run.presenceSocket.close()) {
      run.clearPresencePeer();
      log(std::string(status::kConnectionClosed) + peer + "\n");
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
    if (run.presenceSocket.close()) {
      log(std::string(status::kConnectionClosed) + peer + "\n");
    }
    run.presenceSocket.store(accepted);
    run.disconnected.store(0);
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
  std::uint8_t datagram[kLargestRead];
  const std::size_t capacity = std::min(settings_.datagramBytes, sizeof datagram);
  while (!failed && !run->stopRequested()) {
    net::ReceiveResult received{};
    {
      const net::SocketField::Use use = run->receiveSocket.use();
      if (use.handle() == net::kInvalidSocket) {
        break;
      }
      received = net::receiveDatagram(use.handle(), datagram, capacity);
    }
    if (received.bytes < 0 || run->stopRequested()) {
      break;
    }
    // A stray empty or oversized datagram must not end the player's loop.
    if (received.bytes == 0 || (received.oversized && settings_.oversizedDropped)) {
      continue;
    }
    // A refused sender is dropped before any handling.
    if (!run->senders->allows(received.senderAddress)) {
      refuse(*run->senders, received.senderAddress);
      continue;
    }
    hooks_.datagram(*run, datagram, static_cast<std::size_t>(received.bytes),
                    Sender{received.senderAddress, received.senderPort});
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
