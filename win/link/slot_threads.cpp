#include "win/link/slot_threads.h"

#include <cstring>
#include <string>
#include <thread>

#include "protocol/event_log.h"
#include "protocol/status_messages.h"
#include "protocol/transport.h"
#include "win/mapping/analog_sticks.h"
#include "win/mapping/turbo_worker.h"

namespace vorlap {

namespace {

constexpr int kListenBacklog = 64;
// Set-up is a socket, a bind and a host-name lookup; the wait only guards against a thread
// that never reports, so it is generous.
constexpr int kSetUpTimeoutMs = 5000;
// Pause after a failed wait for a connection that was not caused by a stop (for example no
// descriptor left), so that the listener does not spin.
constexpr int kAcceptRetryMs = 50;

std::uint16_t boundPort(const PlayerSlot& slot) {
  // Conversion to 16 bits is the port modulo 65536, negative numbers included.
  return static_cast<std::uint16_t>(slot.port.load());
}

// Runs a thread entry on a detached thread counted by the run. Nothing leaves the thread by
// an exception: a failing entry just ends its thread.
bool launch(void (*entry)(PlayerSlot&, std::shared_ptr<SlotRun>), PlayerSlot& slot,
            const std::shared_ptr<SlotRun>& run) {
  run->threadStarted();
  try {
    std::thread([entry, &slot, run] {
      try {
        entry(slot, run);
      } catch (...) {
      }
      run->threadEnded();
    }).detach();
    return true;
  } catch (...) {
    run->threadEnded();
    return false;
  }
}

void dispatch(PlayerSlot& slot, SlotRun& run, std::uint16_t senderPort) {
  std::uint8_t* current = slot.receiveBuffer;
  switch (current[0]) {
    case kButtonPacket:
      if (buttonPayloadChanged(current, slot.previousA)) {
        slot.handleButtonDatagram(current, slot.previousA, senderPort);
        std::memcpy(slot.previousA, current, kPacketSize);
      }
      break;
    case kCirclePadPacket:
      if (analogPayloadChanged(current, slot.previousB)) {
        handleCirclePad(slot, current);
        std::memcpy(slot.previousB, current, kPacketSize);
      }
      break;
    case kCStickPacket:
      if (analogPayloadChanged(current, slot.previousC)) {
        handleCStick(slot, current);
        std::memcpy(slot.previousC, current, kPacketSize);
      }
      break;
    case kPointerMotionPacket:
      if (analogPayloadChanged(current, slot.previousD)) {
        handlePointerMotion(slot, current);
        std::memcpy(slot.previousD, current, kPacketSize);
      }
      break;
    case kDisconnectPacket:
      // Only while this run goes on: after a stop the field may already hold the presence
      // connection of the next run.
      run.unlessStopped([&] { slot.presenceSocket.close(); });
      slot.log(status::kDisconnection);
      slot.disconnected.store(1);
      // The departing client cannot release what it holds any more.
      slot.mapper.releaseHeldOutput();
      break;
    default:
      break;
  }
}

// The field's socket for one blocking call, or none once the run is stopped: a thread of a
// stopped run never blocks on a socket of a later run.
net::SocketField::Use useUnlessStopped(SlotRun& run, net::SocketField& field) {
  net::SocketField::Use use;
  run.unlessStopped([&] { use = field.use(); });
  return use;
}

// Reads from the presence connection until it ends, is given up, or the run is stopped.
void holdPresence(PlayerSlot& slot, SlotRun& run) {
  std::uint8_t scratch[kPacketSize];
  for (;;) {
    // Taken each time: the receive loop closes the connection on a disconnect datagram.
    int got = -1;
    {
      const net::SocketField::Use use = useUnlessStopped(run, slot.presenceSocket);
      got = net::receiveStream(use.handle(), scratch, sizeof scratch);
    }
    if (run.stopRequested()) {
      return;
    }
    if (got <= 0 || slot.disconnected.load() != 0) {
      run.unlessStopped([&] { slot.presenceSocket.close(); });
      return;
    }
  }
}

}  // namespace

void presenceListener(PlayerSlot& slot, std::shared_ptr<SlotRun> run) {
  slot.listenerSetupFailed.store(0);
  slot.stopRequest.store(0);
  bool failed = !net::startup();
  const net::SocketHandle listening = net::openStreamSocket();
  if (!run->unlessStopped([&] { slot.listeningSocket.store(listening); })) {
    net::shutdownAndClose(listening);
    run->markListenerSetUp();
    return;
  }
  if (listening == net::kInvalidSocket) {
    failed = true;
  } else {
    net::setReuseAddress(listening);
    if (!net::bindAny(listening, boundPort(slot)) || !net::listenOn(listening, kListenBacklog)) {
      failed = true;
    }
  }
  if (failed) {
    slot.listenerSetupFailed.store(1);
    // Closed before the set-up is reported, so that a new start never finds this socket.
    run->unlessStopped([&] { slot.listeningSocket.close(); });
  }

  const std::string host = net::hostAddress();
  if (!host.empty()) {
    eventLog().append((host + "\n").c_str());
  }
  slot.log(failed ? status::kTcpFailed : status::kTcpOk);
  run->markListenerSetUp();
  if (failed) {
    return;
  }

  while (!run->stopRequested()) {
    std::uint32_t peer = 0;
    net::SocketHandle connection = net::kInvalidSocket;
    {
      const net::SocketField::Use use = useUnlessStopped(*run, slot.listeningSocket);
      connection = net::acceptConnection(use.handle(), &peer);
    }
    if (connection == net::kInvalidSocket) {
      if (!run->stopRequested()) {
        run->sleepUnlessStopped(kAcceptRetryMs);
      }
      continue;
    }
    // Stored only while the run goes on, so that the slot close is sure to close it.
    if (!run->unlessStopped([&] { slot.presenceSocket.store(connection); })) {
      net::shutdownAndClose(connection);
      break;
    }
    const std::string address = net::dottedQuad(peer);
    slot.log((std::string(status::kAccepted) + address + "\n").c_str());
    connectionNotice(address.c_str());
    holdPresence(slot, *run);
  }
  // Stopped: the slot close has closed both sockets.
}

void receiveLoop(PlayerSlot& slot, std::shared_ptr<SlotRun> run) {
  slot.receiveSetupFailed.store(0);
  const net::SocketHandle socket = net::openDatagramSocket();
  if (!run->unlessStopped([&] { slot.receiveSocket.store(socket); })) {
    net::shutdownAndClose(socket);
    run->markReceiveSetUp();
    return;
  }
  const bool failed = socket == net::kInvalidSocket || !net::bindAny(socket, boundPort(slot));
  if (failed) {
    slot.receiveSetupFailed.store(1);
  }
  slot.log(failed ? status::kUdpFailed : status::kUdpOk);
  run->markReceiveSetUp();

  // An unbound socket would wait for ever here, so a failed set-up ends the loop at once.
  std::uint8_t scratch[kPacketSize];
  while (!failed && !run->stopRequested()) {
    net::ReceiveResult received;
    {
      const net::SocketField::Use use = useUnlessStopped(*run, slot.receiveSocket);
      received = net::receiveDatagram(use.handle(), scratch, sizeof scratch);
    }
    if (run->stopRequested()) {
      return;
    }
    slot.lastReceiveResult.store(received.bytes);
    if (received.bytes < 0) {
      break;
    }
    // A stray empty or oversized datagram must not end the player; it is dropped before it
    // touches the receive buffer, whose stale bytes fill out the next short datagram.
    if (received.bytes == 0 || received.oversized) {
      continue;
    }
    std::memcpy(slot.receiveBuffer, scratch, static_cast<std::size_t>(received.bytes));
    slot.senderPort.store(received.senderPort);
    dispatch(slot, *run, received.senderPort);
  }
  run->unlessStopped([&] { slot.receiveSocket.close(); });
}

bool startSlot(PlayerSlot& slot) {
  const std::shared_ptr<SlotRun> run = slot.beginRun();
  if (!launch(presenceListener, slot, run)) {
    slot.listenerSetupFailed.store(1);
    slot.log(status::kTcpFailed);
    return false;
  }
  run->waitListenerSetUp(kSetUpTimeoutMs);
  if (slot.listenerSetupFailed.load() != 0) {
    return false;
  }
  if (!launch(receiveLoop, slot, run)) {
    slot.receiveSetupFailed.store(1);
    slot.log(status::kUdpFailed);
    closeSlot(slot);
    return false;
  }
  const bool turboStarted = launch(turboWorker, slot, run);
  run->waitReceiveSetUp(kSetUpTimeoutMs);
  if (!turboStarted || slot.receiveSetupFailed.load() != 0 ||
      slot.listenerSetupFailed.load() != 0) {
    closeSlot(slot);
    return false;
  }
  return true;
}

void closeSlot(PlayerSlot& slot) {
  slot.stopRequest.store(1);
  if (const std::shared_ptr<SlotRun> run = slot.currentRun()) {
    run->requestStop();
  }
  slot.presenceSocket.close();
  slot.listeningSocket.close();
  slot.receiveSocket.close();
  slot.log(status::kServerClose);
  net::cleanup();
}

}  // namespace vorlap
