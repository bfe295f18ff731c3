/*
 * Keeps a bounded list of senders under one mutex, which each public method holds for its whole
 * body; entries() returns a copy that stays valid after the lock is gone. Only sent() adds an
 * entry, so it has to come before setHeld(), which does nothing for an unknown sender. Removals
 * keep the remaining entries in order.
 */
#include "engine/client_list.h"

#include <algorithm>

namespace vorlap {

namespace {

bool same(const SenderId& a, const SenderId& b) {
  return a == b;
}

}  // namespace

bool ClientList::sent(const SenderId& sender, ClientClock::time_point when) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (ClientEntry& entry : entries_) {
    if (same(entry.sender, sender)) {
      entry.lastSent = when;
      return false;
    }
  }
  // Room is made before the insertion, so the size stays within kLimit. The entry with the oldest
  // lastSent goes, even if it still holds buttons.
  if (entries_.size() >= kLimit) {
    entries_.erase(std::min_element(
        entries_.begin(), entries_.end(),
        [](const ClientEntry& a, const ClientEntry& b) { return a.lastSent < b.lastSent; }));
  }
  entries_.push_back({sender, when, ButtonBits()});
  return true;
}

void ClientList::setHeld(const SenderId& sender, const ButtonBits& held) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (ClientEntry& entry : entries_) {
    if (same(entry.sender, sender)) {
      entry.held = held;
    }
  }
}

bool ClientList::remove(const SenderId& sender) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto gone = std::remove_if(entries_.begin(), entries_.end(), [&](const ClientEntry& entry) {
    return same(entry.sender, sender);
  });
  // Read before the erase, which invalidates gone.
  const bool removed = gone != entries_.end();
  entries_.erase(gone, entries_.end());
  return removed;
}

bool ClientList::removeUdpFrom(std::uint32_t address) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto gone = std::remove_if(entries_.begin(), entries_.end(), [&](const ClientEntry& entry) {
    return entry.sender.transport == SenderId::Transport::kUdp && entry.sender.address == address;
  });
  const bool removed = gone != entries_.end();
  entries_.erase(gone, entries_.end());
  return removed;
}

bool ClientList::removeSilent(const SenderId& sender, ClientClock::time_point heardBefore) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto gone = std::remove_if(entries_.begin(), entries_.end(), [&](const ClientEntry& entry) {
    // Checked and removed under one lock, so a datagram noted in time keeps its sender listed. A
    // lastSent equal to heardBefore still counts as silent.
    return same(entry.sender, sender) && entry.held.empty() && entry.lastSent <= heardBefore;
  });
  const bool removed = gone != entries_.end();
  entries_.erase(gone, entries_.end());
  return removed;
}

bool ClientList::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  const bool held = !entries_.empty();
  entries_.clear();
  return held;
}

std::vector<ClientEntry> ClientList::entries() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_;
}

}  // namespace vorlap
