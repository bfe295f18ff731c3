/*
 * Keeps the table of senders and passes each datagram, with its sender's record, to the slot's
 * hooks. It also lets go of what senders hold when they leave, fall silent, or lose the presence
 * connection to another address. One mutex covers the table, the list of taken connections, the
 * clock and the calls into the hooks that use the table. Methods ending in Locked expect it to be
 * held already. The silence checks are driven from outside: silenceWaitMs() releases what is due
 * and tells how long to wait for the next.
 */
#include "engine/sender_input.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/slot_run.h"
#include "net/transport.h"

namespace vorlap {

namespace {

// A UDP sender that holds something. A client of another transport (a web page's socket)
// sends only on change and has an end of its own, which lets go; its silence is a finger
// resting on a button.
bool underSilenceRule(const SenderRecord& record) {
  return record.holds && record.id.transport == SenderId::Transport::kUdp;
}

// A UDP sender from `address`: one of the senders a presence connection from there speaks for.
bool udpFrom(const SenderRecord& record, std::uint32_t address) {
  return record.id.transport == SenderId::Transport::kUdp && record.id.address == address;
}

}  // namespace

SenderInput::SenderInput(SlotHooks& hooks, Log log)
    : hooks_(hooks), log_(std::move(log)), clock_(std::chrono::steady_clock::now) {}

void SenderInput::setClock(std::function<SteadyTime()> clock) {
  std::lock_guard<std::mutex> guard(mutex_);
  clock_ = std::move(clock);
}

SteadyTime SenderInput::now() const {
  // The clock is replaceable, so it is read under the same mutex that setClock() takes; a caller
  // already holding that mutex uses clock_ directly.
  std::lock_guard<std::mutex> guard(mutex_);
  return clock_();
}

bool SenderInput::deliver(SlotRun* run, const std::uint8_t* bytes, std::size_t length,
                          const SenderId& sender) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A stopped run's datagram, handed in late by another thread, presses nothing after the
  // stop let go.
  if (run != nullptr && run->stopRequested()) {
    return false;
  }
  SenderRecord* record = table_.find(sender);
  if (record == nullptr) {
    record = table_.place(sender);
    if (record != nullptr) {
      // A newcomer found a place, so the next time the table is full is logged again; until then
      // the line appears once and not for every dropped datagram.
      fullTold_ = false;
    }
  }
  if (record == nullptr) {
    // Every place holds something. Letting go of a holder would leave a client that sends
    // only on change released while its button is still down; the newcomer waits instead.
    if (!fullTold_) {
      fullTold_ = true;
      log_(" " + std::to_string(SenderTable::kCapacity) +
           " clients hold buttons: a new client's datagrams are dropped until one of them "
           "lets go\n");
    }
    return false;
  }
  record->heard = clock_();
  // The record is forgotten only after the hook returns, because the hook works on it by
  // reference.
  if (hooks_.datagram(run, bytes, length, *record, table_) == SenderFate::kLeft) {
    table_.forget(*record);
  }
  return true;
}

Released SenderInput::releaseLocked(SenderRecord& record) {
  // The hook goes first, as it reads the buttons to know what to let go of. The record stays in
  // the table with zeroed buttons, so the same button state sent again counts as a new press.
  const Released released = hooks_.release(record, table_);
  std::memset(record.buttons, 0, sizeof record.buttons);
  record.holds = false;
  return released;
}

Released SenderInput::releaseSender(const SenderId& sender) {
  std::lock_guard<std::mutex> guard(mutex_);
  SenderRecord* record = table_.find(sender);
  return record != nullptr ? releaseLocked(*record) : Released();
}

Released SenderInput::releaseAddress(std::uint32_t address) {
  std::lock_guard<std::mutex> guard(mutex_);
  return releaseAddressLocked(address);
}

Released SenderInput::releaseAddressLocked(std::uint32_t address) {
  Released released;
  table_.forEach([&](SenderRecord& record) {
    if (udpFrom(record, address)) {
      released += releaseLocked(record);
    }
  });
  return released;
}

bool SenderInput::hasSenderLocked(std::uint32_t address) const {
  bool found = false;
  table_.forEach([&](const SenderRecord& record) { found = found || udpFrom(record, address); });
  return found;
}

Released SenderInput::releaseAll() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The hook needs the table still filled to find the held buttons; it is cleared afterwards.
  const Released released = hooks_.releaseAll(table_);
  table_.clear();
  taken_.clear();
  takenCount_.store(0);
  return released;
}

void SenderInput::forgetSendersWith(const std::function<void()>& change) {
  std::lock_guard<std::mutex> guard(mutex_);
  change();
  table_.clear();
}

std::optional<SteadyTime> SenderInput::releaseSilent() {
  const long long after = releaseAfter_.load();
  // Both values are atomics, so the usual case with nothing to watch returns without taking the
  // mutex. A limit of 0 or less turns the silence rule off, but taken connections are still
  // followed.
  if (after <= 0 && takenCount_.load() == 0) {
    return std::nullopt;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  const SteadyTime now = clock_();
  if (after > 0) {
    table_.forEach([&](SenderRecord& record) {
      // With a limit of 30 s, a sender last heard at 100 s is released from 130 s on.
      if (underSilenceRule(record) && now - record.heard >= std::chrono::seconds(after)) {
        const Released released = releaseLocked(record);
        if (released.any()) {
          log_(" released " + released.text() + " of " + describe(record.id) + ", silent for " +
               std::to_string(after) + " s\n");
        }
      }
    });
  }
  const std::optional<SteadyTime> taken = releaseTakenLocked(now);
  const std::optional<SteadyTime> silent = nextSilenceLocked();
  // The earlier of the two times is returned; when neither rule has anything pending the result is
  // empty.
  if (!taken || (silent && *silent < *taken)) {
    return silent;
  }
  return taken;
}

std::optional<SteadyTime> SenderInput::releaseTakenLocked(SteadyTime now) {
  std::optional<SteadyTime> next;
  for (auto entry = taken_.begin(); entry != taken_.end();) {
    const std::uint32_t address = entry->address;
    bool sender = false;
    bool holds = false;
    // Counted from the latest sign of life: a connection taken at 10 s and a datagram from the
    // address at 12 s give 12 s plus the bound. One sender still talking keeps the others of its
    // address held too.
    SteadyTime last = entry->at;
    table_.forEach([&](const SenderRecord& record) {
      if (udpFrom(record, address)) {
        sender = true;
        holds = holds || record.holds;
        last = std::max(last, record.heard);
      }
    });
    // Without a sender from the address there is nothing left to release; erase() gives the next
    // entry, so the loop must not advance again.
    if (!sender) {
      entry = taken_.erase(entry);
      continue;
    }
    const SteadyTime due = last + kDeadPeerBound;
    if (holds && now >= due) {
      // The entry is kept after the release, so a sender that presses again from this address and
      // falls silent is caught again.
      const Released released = releaseAddressLocked(address);
      if (released.any()) {
        log_(" released " + released.text() + " of " + net::dottedQuad(address) + ", silent for " +
             std::to_string(kDeadPeerBound.count()) + " s without its presence connection\n");
      }
    } else if (holds && (!next || due < *next)) {
      next = due;
    }
    ++entry;
  }
  takenCount_.store(taken_.size());
  return next;
}

void SenderInput::presenceMoved(bool taken, std::uint32_t from, std::uint32_t to) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The address that now has the connection is no longer without one, and addresses with no sender
  // left have nothing to release.
  taken_.erase(std::remove_if(taken_.begin(), taken_.end(),
                              [&](const TakenPresence& entry) {
                                return entry.address == to || !hasSenderLocked(entry.address);
                              }),
               taken_.end());
  // From the same address it is the same hand-held coming back.
  if (taken && from != to && hasSenderLocked(from)) {
    taken_.push_back({from, clock_()});
  }
  takenCount_.store(taken_.size());
}

std::optional<SteadyTime> SenderInput::nextSilenceLocked() const {
  const long long after = releaseAfter_.load();
  std::optional<SteadyTime> next;
  if (after <= 0) {
    return next;
  }
  table_.forEach([&](const SenderRecord& record) {
    // Worked out afresh from the table each time, so a datagram that arrived meanwhile moves the
    // due time by itself.
    const SteadyTime due = record.heard + std::chrono::seconds(after);
    if (underSilenceRule(record) && (!next || due < *next)) {
      next = due;
    }
  });
  return next;
}

int SenderInput::silenceWaitMs(int longestMs) {
  const std::optional<SteadyTime> due = releaseSilent();
  if (!due) {
    // Nothing is pending, so there is no time to wake at; this is distinct from the shortest wait,
    // 1 ms.
    return -1;
  }
  SteadyTime now;
  {
    // Locked only now, since releaseSilent() takes the same mutex itself.
    std::lock_guard<std::mutex> guard(mutex_);
    now = clock_();
  }
  // Rounded up so that the wait does not end just before the due time: 12.3 ms left gives 13. A
  // time already past gives 1, and a negative longestMs leaves only the range of int as the limit.
  const long long left = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
  const long long longest = longestMs < 0 ? std::numeric_limits<int>::max() : longestMs;
  return static_cast<int>(std::clamp<long long>(left, 1, longest));
}

}  // namespace vorlap
