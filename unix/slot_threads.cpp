/*
 * Runs a player's three detached threads and starts and stops them as one run. startSlot creates
 * the run, waits for the listener's TCP set-up, opens the output, then launches the receive loop
 * and the turbo worker; set-up results come back through the run's flags and marks. The threads
 * share the stop request through SlotRun, and closeSlot ends them by setting that request before
 * closing the run's sockets.
 */
#include "unix/slot_threads.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <thread>

#include "protocol/event_log.h"
#include "protocol/status_messages.h"

namespace vorlap::keyboard {

namespace {

constexpr int kListenBacklog = 64;
// The presence connection's content is discarded in pieces of this size.
constexpr std::size_t kPresenceReadSize = 3;
// Keeps a listener whose accept keeps failing (descriptors exhausted) from spinning.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

bool launch(void (*entry)(PlayerSlot&, std::shared_ptr<SlotRun>), PlayerSlot& slot,
            const std::shared_ptr<SlotRun>& run) {
  // Counted before the thread exists, so runningThreads cannot read 0 while a launched thread has
  // yet to begin; the catch branch takes the count back.
  slot.threadStarted();
  try {
    std::thread([entry, &slot, run] {
      entry(slot, run);
      slot.threadEnded();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    slot.threadEnded();
    return false;
  }
}

}  // namespace

void presenceListener(PlayerSlot& slot, std::shared_ptr<SlotRun> run) {
  const net::SocketHandle listener = net::openStreamSocket();
  run->listeningSocket.store(listener);
  bool failed = listener == net::kInvalidSocket;
  if (!failed) {
    net::setReuseAddress(listener);
    failed = !net::bindAny(listener, static_cast<std::uint16_t>(slot.port())) ||
             !net::listenOn(listener, kListenBacklog);
  }
  // The result is stored before the mark, since startSlot reads it as soon as its wait ends.
  run->listenerSetupFailed.store(failed ? 1 : 0);
  run->markListenerSetUp();

  const std::string host = net::hostAddress();
  if (!host.empty()) {
    eventLog().append((host + "\n").c_str());
  }
  slot.log(failed ? status::kTcpFailed : status::kTcpOk);

  while (!failed && !run->stopRequested()) {
    std::uint32_t peer = 0;
    net::SocketHandle client = net::kInvalidSocket;
    {
      const net::SocketField::Use use = run->listeningSocket.use();
      if (use.handle() == net::kInvalidSocket) {
        break;
      }
      client = net::acceptConnection(use.handle(), &peer);
    }
    if (client == net::kInvalidSocket) {
      run->sleepUnlessStopped(kAcceptRetryPause);
      continue;
    }
    // closeSlot sets the stop request before it closes the presence socket. If that close came
    // before this store and so missed the new client, the test that follows sees the request and
    // the client is closed at the end of the function.
    run->presenceSocket.store(client);
    if (run->stopRequested()) {
      break;
    }
    slot.log((std::string(status::kAccepted) + net::dottedQuad(peer) + "\n").c_str());
    std::uint8_t discarded[kPresenceReadSize];
    int got = 0;
    do {
      const net::SocketField::Use use = run->presenceSocket.use();
      got = net::receiveStream(use.handle(), discarded, sizeof discarded);
    } while (got > 0 && !run->stopRequested());
    if (got <= 0) {
      run->presenceSocket.close();
    }
  }
  run->presenceSocket.close();
  run->listeningSocket.close();
}

void receiveLoop(PlayerSlot& slot, std::shared_ptr<SlotRun> run) {
  const net::SocketHandle socket = net::openDatagramSocket();
  run->receiveSocket.store(socket);
  const bool failed = socket == net::kInvalidSocket ||
                      !net::bindAny(socket, static_cast<std::uint16_t>(slot.port()));
  run->receiveSetupFailed.store(failed ? 1 : 0);
  run->markReceiveSetUp();
  slot.log(failed ? status::kUdpFailed : status::kUdpOk);
  if (failed) {
    run->receiveSocket.close();
    return;
  }

  std::uint8_t datagram[kShortPacketSize];
  while (!run->stopRequested()) {
    net::ReceiveResult received{};
    {
      const net::SocketField::Use use = run->receiveSocket.use();
      if (use.handle() == net::kInvalidSocket) {
        break;
      }
      // A longer datagram is cut to the buffer; only its first three bytes count here.
      received = net::receiveDatagram(use.handle(), datagram, sizeof datagram);
    }
    slot.lastReceiveResult.store(received.bytes);
    // The stop request is tested again after the receive, so a datagram arriving during a close is
    // not handed to a slot that a newer run may have opened again.
    if (received.bytes < 0 || run->stopRequested()) {
      break;
    }
    // An empty datagram carries nothing; it must not end the loop of a running player.
    if (received.bytes == 0) {
      continue;
    }
    slot.acceptDatagram(datagram, static_cast<std::size_t>(received.bytes));
  }
  run->receiveSocket.close();
}

void turboWorker(PlayerSlot& slot, std::shared_ptr<SlotRun> run) {
  int tick = 0;
  while (!run->stopRequested()) {
    // The pulse pause is a plain sleep that a stop does not cut short, so the key up still
    // follows. Without pulses the 19 ticks take about 19 x 50 = 950 ms; each pulse adds 10 ms.
    turboPass(slot, tick, [] { std::this_thread::sleep_for(kTurboPulsePause); });
    tick = nextTurboTick(tick);
    run->sleepUnlessStopped(kTurboPassSleep);
  }
}

bool startSlot(PlayerSlot& slot) {
  const std::shared_ptr<SlotRun> run = slot.beginRun();
  if (!launch(presenceListener, slot, run)) {
    slot.takeRun();
    slot.log(status::kTcpFailed);
    return false;
  }
  run->waitListenerSetUp();
  if (run->listenerSetupFailed.load() != 0) {
    // The listener ends on its own after its message; nothing else was started.
    slot.takeRun();
    return false;
  }

  // Opened before the receive loop starts, because acceptDatagram drops whatever arrives while the
  // output is closed.
  slot.openOutput();
  if (!launch(receiveLoop, slot, run)) {
    slot.log(status::kUdpFailed);
    closeSlot(slot);
    return false;
  }
  const bool turboStarted = launch(turboWorker, slot, run);
  // This wait has no time limit, so it may be reached only when the receive thread was launched:
  // no other thread makes the mark.
  run->waitReceiveSetUp();
  if (!turboStarted || run->listenerSetupFailed.load() != 0 ||
      run->receiveSetupFailed.load() != 0) {
    closeSlot(slot);
    return false;
  }
  return true;
}

void closeSlot(PlayerSlot& slot) {
  if (const std::shared_ptr<SlotRun> run = slot.takeRun()) {
    run->requestStop();
    run->presenceSocket.close();
    run->listeningSocket.close();
    run->receiveSocket.close();
  }
  slot.closeOutput();
  slot.log(status::kServerClose);
}

}  // namespace vorlap::keyboard
