#include "engine/player_slot.h"

#include <algorithm>
#include <cstring>

#include "engine/status_messages.h"
#include "mapping/analog_sticks.h"
#include "mapping/button_dispatch.h"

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

void PlayerSlot::close() {
  engine_.close();
  const bool ended = engine_.waitThreadsEnded(kThreadsEndWait);
  mapper_.releaseHeldOutput();
  // What was held has been let go, so the previous copy forgets the buttons: a client that
  // still holds one presses it afresh after a restart, and no button is left owned by a
  // client that may never send again. The copy is the receive loop's, so only once it ended.
  if (ended) {
    for (std::size_t byte = 1; byte <= kPressByte; ++byte) {
      previousA_[byte] = 0;
    }
  }
}

void PlayerSlot::connectionAccepted(const std::string& address) {
  if (const ConnectionNotice notice = notice_.load()) {
    notice(address.c_str());
  }
}

void PlayerSlot::receive(const std::uint8_t* bytes, std::size_t length, const Sender& sender,
                         SlotRun* run) {
  std::memcpy(receiveBuffer_, bytes, std::min(length, kPacketSize));
  std::uint8_t* current = receiveBuffer_;
  switch (current[0]) {
    case kButtonPacket:
      if (buttonPayloadChanged(current, previousA_)) {
        handleButtonDatagram(mapper_, current, previousA_, sender.port);
        std::memcpy(previousA_, current, kPacketSize);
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
    case kDisconnectPacket: {
      if (run != nullptr) {
        run->disconnect();
      }
      engine_.log(status::kDisconnection);
      // The departing client cannot release what it holds any more; the previous copy
      // forgets its buttons, so that its next press presses again.
      const ReleasedBits released = mapper_.releaseSender(sender.port);
      for (std::size_t byte = 1; byte <= kPressByte; ++byte) {
        previousA_[byte] = static_cast<std::uint8_t>(previousA_[byte] & ~released.byte[byte]);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace vorlap
