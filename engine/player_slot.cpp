#include "engine/player_slot.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/status_messages.h"
#include "mapping/analog_sticks.h"
#include "mapping/button_dispatch.h"
#include "net/transport.h"

namespace vorlap {

namespace {

// Five-byte datagrams, a longer one dropped; the presence connection read five bytes at a
// time; the port typed in the window.
constexpr SlotSettings kSettings{kPacketSize, true, kPacketSize, true};

// Waiting for the threads lets a tap in progress (two 50 ms waits) finish.
constexpr std::chrono::milliseconds kThreadsEndWait{1000};

}  // namespace

PlayerSlot::PlayerSlot(int player, Platform& platform, MouseAssist& assist,
                       const PressTables& tables, const Switches& switches)
    : assist_(assist),
      mapper_(player, platform, assist, tables, switches),
      engine_(*this, kSettings, switches.turbo) {}

bool PlayerSlot::start() {
  const bool started = engine_.start();
  clientsChanged();
  return started;
}

void PlayerSlot::close() {
  engine_.close();
  const bool ended = engine_.waitThreadsEnded(kThreadsEndWait);
  mapper_.releaseHeldOutput();
  // What was held has been let go, so the previous copy forgets the buttons: a client that
  // still holds one presses it afresh after a restart, and no button is left owned by a
  // client that may never send again. Only once the receive loop ended, so that no datagram
  // still on its way presses again after the release.
  if (ended) {
    std::lock_guard<std::mutex> guard(inputMutex_);
    for (std::size_t byte = 1; byte <= kPressByte; ++byte) {
      previousA_[byte] = 0;
    }
  }
  clients_.clear();
  clientsChanged();
}

std::vector<ClientView> PlayerSlot::clients() const {
  const ClientClock::time_point now = ClientClock::now();
  const std::shared_ptr<SlotRun> run = engine_.currentRun();
  std::uint32_t peer = 0;
  const bool presence = run && run->presencePeer(&peer);
  bool peerListed = false;
  std::vector<ClientView> views;
  for (const ClientEntry& entry : clients_.entries()) {
    const bool holdsPresence = presence && entry.sender.address == peer;
    peerListed = peerListed || holdsPresence;
    views.push_back({entry.sender, true, holdsPresence, now - entry.lastSent,
                     mapper_.heldBy(entry.sender.port)});
  }
  if (presence && !peerListed) {
    views.push_back({Sender{peer, 0}, false, true, {}, {}});
  }
  return views;
}

void PlayerSlot::releaseClient(const Sender& sender) {
  {
    std::lock_guard<std::mutex> guard(inputMutex_);
    const std::shared_ptr<SlotRun> run = engine_.currentRun();
    std::uint32_t peer = 0;
    if (run && run->presencePeer(&peer) && peer == sender.address) {
      run->disconnect();
    }
    goodbye(sender);
    engine_.log(" release of " + net::dottedQuad(sender.address) + " port " +
                std::to_string(net::portNumber(sender.port)) + " from the setup window\n");
  }
  clientsChanged();
}

void PlayerSlot::goodbye(const Sender& sender) {
  // The departing client cannot release what it holds any more; the previous copy forgets
  // its buttons, so that its next press presses again.
  const ReleasedBits released = mapper_.releaseSender(sender.port);
  for (std::size_t byte = 1; byte <= kPressByte; ++byte) {
    previousA_[byte] = static_cast<std::uint8_t>(previousA_[byte] & ~released.byte[byte]);
  }
  clients_.remove(sender);
}

void PlayerSlot::clientsChanged() const {
  if (const ClientsNotice notice = clientsNotice_.load()) {
    notice(mapper_.player());
  }
}

void PlayerSlot::connectionAccepted(const std::string& address) {
  if (const ConnectionNotice notice = notice_.load()) {
    notice(address.c_str());
  }
}

void PlayerSlot::receive(const std::uint8_t* bytes, std::size_t length, const Sender& sender,
                         SlotRun* run) {
  std::unique_lock<std::mutex> lock(inputMutex_);
  bool changed = clients_.sent(sender, ClientClock::now());
  std::memcpy(receiveBuffer_, bytes, std::min(length, kPacketSize));
  std::uint8_t* current = receiveBuffer_;
  switch (current[0]) {
    case kButtonPacket:
      if (buttonPayloadChanged(current, previousA_)) {
        handleButtonDatagram(mapper_, current, previousA_, sender.port);
        std::memcpy(previousA_, current, kPacketSize);
        changed = true;
      }
      break;
    case kCirclePadPacket:
      if (analogPayloadChanged(current, previousB_)) {
        handleCirclePad(mapper_, assist_, current);
        std::memcpy(previousB_, current, kPacketSize);
      }
      break;
    case kCStickPacket:
      if (analogPayloadChanged(current, previousC_)) {
        handleCStick(mapper_, assist_, current, sender.port);
        std::memcpy(previousC_, current, kPacketSize);
      }
      break;
    case kPointerMotionPacket:
      if (analogPayloadChanged(current, previousD_)) {
        handlePointerMotion(mapper_, assist_, current, sender.port);
        std::memcpy(previousD_, current, kPacketSize);
      }
      break;
    case kDisconnectPacket:
      if (run != nullptr) {
        run->disconnect();
      }
      // Logged once the client is off the list and its buttons are let go, so that whoever
      // reads the line sees the goodbye done.
      goodbye(sender);
      engine_.log(status::kDisconnection);
      changed = true;
      break;
    default:
      break;
  }
  lock.unlock();
  if (changed) {
    clientsChanged();
  }
}

}  // namespace vorlap
