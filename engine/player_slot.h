#pragma once
// PlayerSlot: one player of VorlapWin. The network side is the shared slot engine; this adds
// the five-byte datagram kinds with their change tests, the disconnect datagram, what a
// sender's release lets go of, and the player's mapper. Exactly two exist for the life of the
// program. Datagrams reach it through the engine's deliver().

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/client_list.h"
#include "engine/slot_engine.h"
#include "mapping/button_mapper.h"
#include "mapping/mouse_assist.h"
#include "net/pad_packet.h"

namespace vorlap {

// Called by the presence listener for each accepted client with its dotted address: the
// tray icon's connection notice.
using ConnectionNotice = void (*)(const char* address);

// Called, from whichever thread made the change, when the player's list of clients changed: a
// client came, left or was released, a button it holds went down or up, the presence
// connection began or ended, the slot closed. Not called for a datagram that changes nothing
// of that, so a client streaming its sticks costs no call.
using ClientsNotice = std::function<void(int player)>;

// One client of the player as the clients tab shows it.
struct ClientView {
  SenderId sender;  // a UDP client, or a web page's socket (its TCP peer)
  // False for the peer of a presence connection no datagram has come from yet: its port is
  // 0, and it has sent and holds nothing.
  bool heard;
  // A UDP client whose address is the one of the presence connection held (that
  // connection's own port is another, so the address is what ties them).
  bool presence;
  ClientClock::duration sinceLastSent;
  // Logical codes of the buttons its last button datagram holds, in code order.
  std::vector<int> held;
};

class PlayerSlot final : private SlotHooks {
 public:
  // Player 1 (device 1) or 2 (device 2), mapping through `assist` with the configuration's
  // press tables.
  PlayerSlot(int player, Platform& platform, MouseAssist& assist, const PressTables& tables,
             const Switches& switches);
  PlayerSlot(const PlayerSlot&) = delete;
  PlayerSlot& operator=(const PlayerSlot&) = delete;

  SlotEngine& engine() { return engine_; }
  ButtonMapper& mapper() { return mapper_; }
  void setConnectionNotice(ConnectionNotice notice) { notice_.store(notice); }
  // Any thread; a notice being made meanwhile finishes first.
  void setClientsNotice(ClientsNotice notice);

  // The clients heard from since the slot started, in the order they were first heard, then
  // the presence connection's peer when none of them has its address; any thread. A UDP client
  // without the presence connection that holds nothing leaves the list once it has been silent
  // for ClientList::kSilence.
  std::vector<ClientView> clients();
  // What a disconnect datagram from `sender` does, asked for from the window: what it holds
  // (and no other client holds) is let go, its last button datagram is forgotten and it
  // leaves the list; the presence connection ends only when it is this client's. The client
  // is heard again when it sends.
  void releaseClient(const SenderId& sender);
  // A sender that cannot send again (a web page's socket that ended): what it holds (and no
  // other client holds) is let go, as its goodbye would, and it leaves the list; what was let
  // go. Any thread.
  Released senderGone(const SenderId& sender);

  // The slot engine's start with the port and log prefix set on it; true when both sockets
  // were set up. A stop that has not finished yet finishes first (1 s at most), so that its
  // release never lets go of what the new run presses. The clients' watcher hears of it.
  bool start();
  // The slot close, then, once the run's threads have ended (1 s at most, long enough for a
  // tap in progress to finish), the release of whatever the player's output still holds, so
  // that no datagram or turbo pulse can press a key again after it. The senders are
  // forgotten with it: after a restart a button still held is pressed afresh. close() does it
  // all before it returns (the window's close, after which the process ends); stop() returns
  // after the slot close and finishes on a thread of its own, then calls `stopped` there, so
  // that the GUI thread never waits for the run's threads.
  void close();
  void stop(std::function<void()> stopped);

  // The mode switches of the window: the mapper's, which let go of everything the player
  // holds, with every sender forgotten and the sticks' axes no sender's any more.
  void enterJoystickMode();
  void leaveJoystickMode();

 private:
  // A datagram goes into the receive buffer (a shorter one keeps the rest of the buffer); a
  // button datagram that differs from its sender's last one goes to the dispatch, an analog
  // one that differs from the slot's last of its kind to its handler, and becomes the copy
  // compared with next. A disconnect datagram ends `run`'s presence connection when it is the
  // sender's address's (none without a run) and lets go of what its sender held.
  SenderFate datagram(SlotRun* run, const std::uint8_t* bytes, std::size_t length,
                      SenderRecord& sender, const SenderTable& senders) override;
  // A sender's buttons that no other sender holds, the pointer motion its stick drives and
  // the joystick axes it moved off the centre.
  Released release(SenderRecord& sender, const SenderTable& senders) override;
  Released releaseAll(const SenderTable& senders) override;
  void connectionAccepted(const std::string& address) override;
  void presenceChanged() override { clientsChanged(); }
  // Its UDP clients leave the list with it; they come back when they send.
  void presenceEnded(std::uint32_t address) override { clients_.removeUdpFrom(address); }
  void burstBegins() override { platform_.beginBurst(); }
  void burstEnded() override { platform_.endBurst(); }
  void clientsChanged() const;
  TurboFlags& turboFlags() override { return mapper_.turbo(); }
  void turboKey(int face, bool down) override { mapper_.turboKey(face, down); }
  bool holds(const SenderRecord& sender) const;
  // Logical codes of `buttons`, in code order.
  static std::vector<int> heldCodes(const ButtonBits& buttons);
  // `buttons` let go, as keys or as joystick buttons.
  Released buttonsLetGo(int buttons) const;
  // What follows the slot close of a stop: the wait for the run's threads and the release.
  void finishStop();

  Platform& platform_;
  MouseAssist& assist_;
  ButtonMapper mapper_;
  SlotEngine engine_;
  std::atomic<ConnectionNotice> notice_{nullptr};
  mutable std::mutex clientsNoticeMutex_;
  ClientsNotice clientsNotice_;
  ClientList clients_;
  // Stops whose finish is still under way on their own threads.
  std::mutex stopsMutex_;
  std::condition_variable stopsFinished_;
  int stopsUnderWay_ = 0;

  // Used under the engine's input lock only. Button datagrams are compared per sender, in
  // the engine's table; the sticks per slot.
  std::uint8_t receiveBuffer_[kPacketSize] = {};
  std::uint8_t previousB_[kPacketSize] = {};
  std::uint8_t previousC_[kPacketSize] = {};
  std::uint8_t previousD_[kPacketSize] = {};
  // The sender whose circle pad (c-stick) put the joystick's axes off the centre last.
  std::optional<SenderId> padAxes_;
  std::optional<SenderId> stickAxes_;
};

}  // namespace vorlap
