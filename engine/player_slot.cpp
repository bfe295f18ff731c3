/*
 * Maps one player's datagrams to buttons, sticks and pointer motion, and keeps the list of clients
 * shown in the window. Datagrams arrive under the engine's input lock, are compared with the last
 * one of their kind, and go to the mapper only when they differ. The records of who moved which
 * axes decide what release() undoes when a client leaves, falls silent or is released from the
 * window. Stopping has two halves, the engine's close and then finishStop(), and a new start waits
 * for the second half.
 */
#include "engine/player_slot.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/status_messages.h"
#include "mapping/analog_sticks.h"
#include "mapping/button_dispatch.h"
#include "net/transport.h"
#include "system/thread_name.h"

namespace vorlap {

namespace {

// Five-byte datagrams, a longer one dropped; the presence connection read five bytes at a
// time; the port typed in the window.
constexpr SlotSettings kSettings{kPacketSize, true, kPacketSize, true};

// Waiting for the threads lets a tap in progress (two 50 ms waits) finish.
constexpr std::chrono::milliseconds kThreadsEndWait{1000};

// A stick at rest: both magnitudes 0.
bool offCentre(const std::uint8_t* datagram) {
  return datagram[2] != 0 || datagram[3] != 0;
}

// A stick's copy that no datagram equals but one at rest.
void clearPayload(std::uint8_t* copy) {
  // Byte 0, the kind, stays; only the payload after it is zeroed, so a stick still held in its old
  // position differs from the copy and is handled again.
  std::memset(copy + 1, 0, kPacketSize - 1);
}

}  // namespace

PlayerSlot::PlayerSlot(int player, Platform& platform, MouseAssist& assist,
                       const PressTables& tables, const Switches& switches)
    : platform_(platform),
      assist_(assist),
      mapper_(player, platform, assist, tables, switches),
      engine_(*this, kSettings, switches.turbo) {}

bool PlayerSlot::start() {
  {
    std::unique_lock<std::mutex> lock(stopsMutex_);
    // Waits up to 2000 ms, twice the 1000 ms that finishStop() itself may spend on the threads.
    // When the time runs out the start goes ahead all the same, since the result is not looked at.
    stopsFinished_.wait_for(lock, kThreadsEndWait * 2, [this] { return stopsUnderWay_ == 0; });
  }
  const bool started = engine_.start();
  clientsChanged();
  return started;
}

void PlayerSlot::finishStop() {
  // The wait comes before the release, because a thread still running could press a key after it.
  // The list is cleared last and the watcher told once it is empty.
  engine_.waitThreadsEnded(kThreadsEndWait);
  engine_.releaseAll();
  clients_.clear();
  clientsChanged();
}

void PlayerSlot::close() {
  engine_.close();
  finishStop();
}

void PlayerSlot::stop(std::function<void()> stopped) {
  engine_.close();
  {
    std::lock_guard<std::mutex> guard(stopsMutex_);
    // Counted before the thread exists, so that a start() right after stop() returns already finds
    // the stop under way.
    ++stopsUnderWay_;
  }
  const auto finish = [this, stopped] {
    finishStop();
    {
      std::lock_guard<std::mutex> guard(stopsMutex_);
      --stopsUnderWay_;
      stopsFinished_.notify_all();
    }
    // Called after the count has dropped and with stopsMutex_ free: a callback that starts the
    // player again would otherwise wait in start() for the very stop it is running on.
    if (stopped) {
      stopped();
    }
  };
  try {
    std::thread([finish] {
      nameThisThread("vorlap-stop");
      finish();
    }).detach();
  } catch (const std::system_error& e) {
    // Without a thread of its own the stop finishes here, as it did before the window could
    // show it stopping.
    engine_.log(std::string(" no thread to finish the stop on (") + e.what() +
                "): the window waits for the player's threads\n");
    finish();
  }
}

void PlayerSlot::enterJoystickMode() {
  // The mode change and the reset of the axes' owners run as one step with the forgetting of the
  // senders, so no datagram is handled between them with the new mode and the old owners.
  engine_.forgetSendersWith([this] {
    mapper_.enterJoystickMode();
    padAxes_.reset();
    stickAxes_.reset();
  });
}

void PlayerSlot::leaveJoystickMode() {
  engine_.forgetSendersWith([this] {
    mapper_.leaveJoystickMode();
    padAxes_.reset();
    stickAxes_.reset();
  });
}

std::vector<ClientView> PlayerSlot::clients() {
  const ClientClock::time_point now = engine_.now();
  const std::shared_ptr<SlotRun> run = engine_.currentRun();
  std::uint32_t peer = 0;
  const bool presence = run && run->presencePeer(&peer);
  bool peerListed = false;
  std::vector<ClientView> views;
  for (const ClientEntry& entry : clients_.entries()) {
    // A web page's socket is a connection of its own, never the presence one.
    const bool holdsPresence = presence && entry.sender.transport == SenderId::Transport::kUdp &&
                               entry.sender.address == peer;
    peerListed = peerListed || holdsPresence;
    // Silent clients are dropped here, while the list is being read, and not by a timer. A client
    // with the presence connection is kept however long it is silent.
    if (entry.sender.transport == SenderId::Transport::kUdp && !holdsPresence &&
        clients_.removeSilent(entry.sender, now - ClientList::kSilence)) {
      continue;
    }
    views.push_back(
        {entry.sender, true, holdsPresence, now - entry.lastSent, heldCodes(entry.held)});
  }
  // The peer has connected but sent no datagram, so it gets a view with port 0, not heard, and no
  // buttons.
  if (presence && !peerListed) {
    views.push_back({SenderId::udp(peer, 0), false, true, {}, {}});
  }
  return views;
}

void PlayerSlot::releaseClient(const SenderId& sender) {
  // Without a current run there is no presence connection to end, but the buttons are still let go
  // and the client still leaves the list.
  if (const std::shared_ptr<SlotRun> run = engine_.currentRun()) {
    run->disconnectFrom(sender);
  }
  engine_.releaseSender(sender);
  clients_.remove(sender);
  engine_.log(" release of " + net::dottedQuad(sender.address) + " port " +
              std::to_string(net::portNumber(sender.port)) + " from the setup window\n");
  clientsChanged();
}

Released PlayerSlot::senderGone(const SenderId& sender) {
  const Released released = engine_.releaseSender(sender);
  clients_.remove(sender);
  clientsChanged();
  return released;
}

void PlayerSlot::setClientsNotice(ClientsNotice notice) {
  std::lock_guard<std::mutex> guard(clientsNoticeMutex_);
  clientsNotice_ = std::move(notice);
}

void PlayerSlot::clientsChanged() const {
  // The notice is called with this mutex held, which is what makes setClientsNotice() wait for a
  // call in progress. A notice must therefore not set a notice or change the clients on the same
  // thread, as the mutex is not recursive.
  std::lock_guard<std::mutex> guard(clientsNoticeMutex_);
  if (clientsNotice_) {
    clientsNotice_(mapper_.player());
  }
}

void PlayerSlot::connectionAccepted(const std::string& address) {
  // Loaded once into a local, so a notice cleared by another thread between the test and the call
  // cannot become a call through null.
  if (const ConnectionNotice notice = notice_.load()) {
    notice(address.c_str());
  }
}

SenderFate PlayerSlot::datagram(SlotRun* run, const std::uint8_t* bytes, std::size_t length,
                                SenderRecord& sender, const SenderTable& senders) {
  bool changed = clients_.sent(sender.id, sender.heard);
  // A datagram of three bytes replaces bytes 0 to 2 and leaves bytes 3 and 4 from the one before,
  // whatever its kind or sender.
  std::memcpy(receiveBuffer_, bytes, std::min(length, kPacketSize));
  const std::uint8_t* current = receiveBuffer_;
  SenderFate fate = SenderFate::kStays;
  switch (current[0]) {
    case kButtonPacket:
      // Compared with this sender's own last buttons, not the slot's: two clients sending
      // different states in turn would otherwise look like a change each time.
      if (buttonPayloadChanged(current, sender.buttons)) {
        handleButtonDatagram(mapper_, current, sender.buttons, senders.heldByOthers(&sender),
                             sender.id.port);
        std::memcpy(sender.buttons, current, kPacketSize);
        changed = true;
      }
      break;
    case kCirclePadPacket:
      if (analogPayloadChanged(current, previousB_)) {
        if (handleCirclePad(mapper_, assist_, current)) {
          // The last sender to move the pad off the centre owns the axes, and a centred position
          // from any sender leaves them without an owner.
          padAxes_ = offCentre(current) ? std::optional<SenderId>(sender.id) : std::nullopt;
        }
        std::memcpy(previousB_, current, kPacketSize);
      }
      break;
    case kCStickPacket:
      if (analogPayloadChanged(current, previousC_)) {
        if (handleCStick(mapper_, assist_, current, sender.id)) {
          stickAxes_ = offCentre(current) ? std::optional<SenderId>(sender.id) : std::nullopt;
        }
        std::memcpy(previousC_, current, kPacketSize);
      }
      break;
    case kPointerMotionPacket:
      if (analogPayloadChanged(current, previousD_)) {
        handlePointerMotion(mapper_, assist_, current, sender.id);
        std::memcpy(previousD_, current, kPacketSize);
      }
      break;
    case kDisconnectPacket:
      if (run != nullptr) {
        run->disconnectFrom(sender.id);
      }
      // The departing client cannot release what it holds any more; its record goes, so
      // that its next press presses again. Logged once the client is off the list and its
      // buttons are let go, so that whoever reads the line sees the goodbye done.
      release(sender, senders);
      clients_.remove(sender.id);
      engine_.log(status::kDisconnection);
      fate = SenderFate::kLeft;
      changed = true;
      break;
    default:
      break;
  }
  if (fate == SenderFate::kStays) {
    // Worked out after the handlers, which may have changed the axes' owners or the pointer
    // motion. SenderInput's silence rule goes by this flag.
    sender.holds = holds(sender);
    clients_.setHeld(sender.id, ButtonBits::of(sender.buttons));
  }
  if (changed) {
    clientsChanged();
  }
  return fate;
}

std::vector<int> PlayerSlot::heldCodes(const ButtonBits& buttons) {
  std::vector<int> codes;
  for (const ButtonBit& bit : kPlainButtonBits) {
    if (buttons.has(bit)) {
      codes.push_back(bit.code);
    }
  }
  for (int k = 0; k < 8; ++k) {
    // The eight presses have consecutive codes: k = 0 gives kPress1 and k = 7 gives kPress1 + 7.
    if (buttons.hasPress(k)) {
      codes.push_back(kPress1 + k);
    }
  }
  return codes;
}

bool PlayerSlot::holds(const SenderRecord& sender) const {
  // A stick counts as well as a button, so a client that only keeps its pad tilted is still one
  // that holds something.
  return !ButtonBits::of(sender.buttons).empty() || padAxes_ == sender.id ||
         stickAxes_ == sender.id || assist_.stickMotionOf(mapper_.player(), sender.id);
}

Released PlayerSlot::buttonsLetGo(int buttons) const {
  Released released;
  (mapper_.joystickMode() ? released.joystickButtons : released.keys) = buttons;
  return released;
}

Released PlayerSlot::release(SenderRecord& sender, const SenderTable& senders) {
  clients_.setHeld(sender.id, ButtonBits());
  // If this sender holds two buttons and another sender holds one of them, only the other button
  // is let go.
  const ButtonBits mine = ButtonBits::of(sender.buttons).without(senders.heldByOthers(&sender));
  Released released = buttonsLetGo(mapper_.releaseButtons(mine));
  // What the sender's sticks did is undone, and their next position counts again, even the
  // one they had.
  if (assist_.stopStickMotionOf(mapper_.player(), sender.id)) {
    released.pointerMotion = true;
    clearPayload(previousC_);
    clearPayload(previousD_);
  }
  // Ownership is read before the resets below, and only the axes this sender moved are centred;
  // another client's stick keeps its position.
  const bool pad = padAxes_ == sender.id;
  const bool stick = stickAxes_ == sender.id;
  if (pad || stick) {
    mapper_.centreAxes(pad, stick);
    released.joystickAxes = true;
  }
  if (pad) {
    padAxes_.reset();
    clearPayload(previousB_);
  }
  if (stick) {
    stickAxes_.reset();
    clearPayload(previousC_);
  }
  return released;
}

Released PlayerSlot::releaseAll(const SenderTable&) {
  const MotionState motion = assist_.motion();
  // The pointer motion is shared by both players, so it is reported as let go only when this
  // player owns it, and it is read before the output is released.
  const bool moving = motion.moving && motion.owner.player == mapper_.player();
  Released released = buttonsLetGo(mapper_.releaseHeldOutput());
  released.pointerMotion = moving;
  if (padAxes_ || stickAxes_) {
    mapper_.centreAxes(padAxes_.has_value(), stickAxes_.has_value());
    released.joystickAxes = true;
    padAxes_.reset();
    stickAxes_.reset();
  }
  return released;
}

}  // namespace vorlap
