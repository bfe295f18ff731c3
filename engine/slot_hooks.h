#pragma once
// What a program supplies to the slot engine: its handling of the senders' datagrams
// (SlotHooks) and what it reads differently from the wire (SlotSettings).

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/sender_table.h"
#include "mapping/turbo.h"

namespace vorlap {

class SlotRun;

struct SlotSettings {
  // Bytes read of each datagram (5 for VorlapWin, 3 for the keyboard-only servers).
  std::size_t datagramBytes;
  // VorlapWin drops a longer datagram; the keyboard-only servers cut it to datagramBytes.
  bool oversizedDropped;
  // The presence connection's content is read and discarded in pieces of this size.
  std::size_t presenceReadBytes;
  // The user can type another port (VorlapWin); the keyboard-only servers' ports are fixed.
  bool portEditable;
};

// What becomes of a sender after one of its datagrams.
enum class SenderFate { kStays, kLeft };

// What the program does with its senders' datagrams. The sender calls (datagram, release,
// releaseAll) run under the slot's input lock, one at a time, whichever thread makes them (the
// receive loop, the presence listener, a failing worker, the GUI thread's stop). The others run
// without it: the listener's notices and the receive loop's burst calls on those threads,
// turboKey on the turbo worker, and turboFlags wherever its flags are read or woken.
class SlotHooks {
 public:
  // One datagram of 1 to datagramBytes bytes from `sender`, whose record holds its last
  // button datagram as the program left it there, and whose holds flag the program keeps
  // true while anything the sender pressed or moved is held. `senders` holds every sender of
  // the slot, this one among them. `run` is the run it came in on, null outside a run.
  // kLeft when the sender said goodbye: its record goes.
  virtual SenderFate datagram(SlotRun* run, const std::uint8_t* bytes, std::size_t length,
                              SenderRecord& sender, const SenderTable& senders) = 0;
  // Lets go of what `sender` holds that no other sender holds, as its goodbye does; the
  // engine then clears the record.
  virtual Released release(SenderRecord& sender, const SenderTable& senders) = 0;
  // Lets go of everything the player holds (a stop, a failed worker); the engine then
  // forgets every sender.
  virtual Released releaseAll(const SenderTable& senders) = 0;
  // Listener: a presence connection was accepted (and logged) from `address`.
  virtual void connectionAccepted(const std::string& address) { static_cast<void>(address); }
  // Listener: the presence connection held began or ended (SlotRun::presencePeer).
  virtual void presenceChanged() {}
  // Listener: the peer at `address` (network order) ended the presence connection (a close, a
  // reset, keep-alive probes unanswered), after what its senders held was let go.
  virtual void presenceEnded(std::uint32_t address) { static_cast<void>(address); }
  // Receive loop: the datagrams of a burst, more than one taken off the socket at once, come
  // between these two calls, so that the program may send their output together.
  virtual void burstBegins() {}
  virtual void burstEnded() {}
  // Turbo worker: the player's turbo flags, and one key event of a pulse of face button
  // `face` (0 Y, 1 B, 2 X, 3 A).
  virtual TurboFlags& turboFlags() = 0;
  virtual void turboKey(int face, bool down) = 0;

 protected:
  ~SlotHooks() = default;
};

}  // namespace vorlap
