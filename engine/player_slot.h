#pragma once
// PlayerSlot: one player of VorlapWin. The network side is the shared slot engine; this adds
// the five-byte datagram kinds with their change tests, the disconnect datagram, and the
// player's mapper. Exactly two exist for the life of the program.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/client_list.h"
#include "engine/slot_engine.h"
#include "mapping/button_mapper.h"
#include "mapping/mouse_assist.h"
#include "net/pad_packet.h"

namespace vorlap {

constexpr std::size_t kReceiveBufferSize = 1024;

// Called by the presence listener for each accepted client with its dotted address: the
// tray icon's connection notice.
using ConnectionNotice = void (*)(const char* address);

// Called, from whichever thread made the change, when the player's list of clients changed: a
// client came, left or was released, a button it holds went down or up, the presence
// connection began or ended, the slot closed. Not called for a datagram that changes nothing
// of that, so a client streaming its sticks costs no call.
using ClientsNotice = void (*)(int player);

// One client of the player as the clients tab shows it.
struct ClientView {
  Sender sender;  // address and UDP source port, network byte order
  // False for the peer of a presence connection no datagram has come from yet: its port is
  // 0, and it has sent and holds nothing.
  bool heard;
  // Its address is the one of the presence connection held (that connection's own port is
  // another, so the address is what ties them).
  bool presence;
  ClientClock::duration sinceLastSent;
  // Logical codes of the buttons it holds (ButtonMapper::heldBy).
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
  void setClientsNotice(ClientsNotice notice) { clientsNotice_.store(notice); }

  // The clients heard from since the slot started, in the order they were first heard, then
  // the presence connection's peer when none of them has its address; any thread.
  std::vector<ClientView> clients() const;
  // What a disconnect datagram from `sender` does, asked for from the window: what it holds
  // is let go, the previous copy forgets those buttons and it leaves the list; the presence
  // connection ends only when it is this client's. The client is heard again when it sends.
  void releaseClient(const Sender& sender);

  // The slot engine's start with the port and log prefix set on it; true when both sockets
  // were set up. The clients' watcher hears of it.
  bool start();
  // The slot close, then, once the run's threads have ended (1 s at most, long enough for a
  // tap in progress to finish), the release of whatever the player's output still holds, so
  // that no datagram or turbo pulse can press a key again after it. The buttons held go out
  // of the previous copy with their release: after a restart they are pressed afresh.
  void close();

  // What the receive loop does with one datagram of `length` bytes from `sender`: the bytes
  // go into the receive buffer (a shorter one keeps the rest of the buffer); a kind whose
  // payload differs from its previous copy goes to its handler and becomes the new copy. A
  // disconnect datagram ends `run`'s presence connection (none without a run) and lets go
  // of what that sender held. Runs on the receive loop alone.
  void receive(const std::uint8_t* bytes, std::size_t length, const Sender& sender, SlotRun* run);

 private:
  void datagram(SlotRun& run, const std::uint8_t* bytes, std::size_t length,
                const Sender& sender) override {
    receive(bytes, length, sender, &run);
  }
  void connectionAccepted(const std::string& address) override;
  void presenceChanged() override { clientsChanged(); }
  // The goodbye of `sender`, under the input lock: its buttons let go and forgotten by the
  // previous copy, the sender off the list.
  void goodbye(const Sender& sender);
  void clientsChanged() const;
  TurboFlags& turboFlags() override { return mapper_.turbo(); }
  void turboKey(int face, bool down) override { mapper_.turboKey(face, down); }

  MouseAssist& assist_;
  ButtonMapper mapper_;
  SlotEngine engine_;
  std::atomic<ConnectionNotice> notice_{nullptr};
  std::atomic<ClientsNotice> clientsNotice_{nullptr};
  ClientList clients_;

  // Serializes a datagram's handling with a release asked for from the window; taken
  // before the mapper's lock.
  std::mutex inputMutex_;
  // Used under the input lock, or once the receive loop has ended.
  std::uint8_t receiveBuffer_[kReceiveBufferSize] = {};
  std::uint8_t previousA_[kPacketSize] = {};
  std::uint8_t previousB_[kPacketSize] = {};
  std::uint8_t previousC_[kPacketSize] = {};
  std::uint8_t previousD_[kPacketSize] = {};
};

}  // namespace vorlap
