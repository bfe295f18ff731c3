#include "net/transport.h"

#include <algorithm>

namespace vorlap::net {

std::string hostAddress() {
  std::uint32_t address = 0;
  return system::hostAddress(&address) ? dottedQuad(address) : std::string();
}

SocketField::Use::Use(Use&& other) noexcept : field_(other.field_), handle_(other.handle_) {
  // Emptying the source keeps one borrower from being uncounted twice.
  other.field_ = nullptr;
  other.handle_ = kInvalidSocket;
}

SocketField::Use& SocketField::Use::operator=(Use&& other) noexcept {
  if (this != &other) {
    release();
    field_ = other.field_;
    handle_ = other.handle_;
    other.field_ = nullptr;
    other.handle_ = kInvalidSocket;
  }
  return *this;
}

void SocketField::Use::release() {
  // A second call does nothing, since the first clears field_.
  if (field_ != nullptr) {
    field_->released();
    field_ = nullptr;
    handle_ = kInvalidSocket;
  }
}

SocketField::Use SocketField::use() {
  // close() swaps the handle out under the same mutex, so a borrower is either counted before the
  // swap or finds the handle invalid.
  std::lock_guard<std::mutex> guard(mutex_);
  Use use;
  use.handle_ = handle_.load();
  if (use.handle_ != kInvalidSocket) {
    use.field_ = this;
    ++uses_;
  }
  return use;
}

void SocketField::released() {
  std::lock_guard<std::mutex> guard(mutex_);
  // uses_ does not tell sockets apart, so pending ones are closed when no use at all is left.
  // close() has already shut them down, so only the closing remains.
  if (--uses_ == 0 && !pending_.empty()) {
    for (const SocketHandle socket : pending_) {
      closeSocket(socket);
    }
    pending_.clear();
    idle_.notify_all();
  }
}

bool SocketField::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  const SocketHandle socket = handle_.exchange(kInvalidSocket);
  if (socket == kInvalidSocket) {
    return false;
  }
  if (uses_ > 0 && shutdownWakesWaiters()) {
    // The shutdown ends the uses' calls, so this waits only until their threads run, however
    // long a loaded machine takes to schedule them: a bound here would return with the socket
    // still open and its port still taken, which a quick restart of the player would find.
    shutdownSocket(socket);
    pending_.push_back(socket);
    idle_.wait(lock, [&] {
      return std::find(pending_.begin(), pending_.end(), socket) == pending_.end();
    });
    return true;
  }
  lock.unlock();
  shutdownAndClose(socket);
  return true;
}

}  // namespace vorlap::net
