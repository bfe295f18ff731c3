#pragma once
// The one thin socket layer of the project: the system's socket calls (BSD sockets on Linux
// and macOS, Winsock 1.1 on Windows; system/sockets.h), and a socket field that threads share,
// written once for every system.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/byte_order.h"
#include "system/sockets.h"

namespace vorlap::net {

// The system's socket calls (system/sockets.h), which the slots, the phone page and the tools
// use under these names.
using system::acceptConnection;
using system::bindAny;
using system::bindLoopback;
using system::cleanup;
using system::closeSocket;
using system::connectTo;
using system::kInvalidSocket;
using system::kWouldBlock;
using system::lastSocketError;
using system::listenOn;
using system::localPort;
using system::openDatagramSocket;
using system::openStreamSocket;
using system::parseAddress;
using system::Poller;
using system::receiveDatagram;
using system::receiveDatagrams;
using system::ReceiveResult;
using system::receiveSome;
using system::receiveStream;
using system::sendDatagram;
using system::sendSome;
using system::setKeepAlive;
using system::setNonBlocking;
using system::setReuseAddress;
using system::setSmallSendBuffer;
using system::shutdownAndClose;
using system::shutdownSending;
using system::shutdownSocket;
using system::shutdownWakesWaiters;
using system::SocketError;
using system::SocketHandle;
using system::startup;
using system::waitReadable;

// The first IPv4 address of this host's own name in dotted-decimal text, empty when it cannot
// be looked up.
std::string hostAddress();

// A socket field shared between threads. Whoever takes the handle out of the field closes
// it, so each socket is closed exactly once and a reused handle value is never closed.
//
// A thread blocks on the socket only through a Use, held around calls on the socket that a
// shutdown ends (a wait for it, an accept, a receive) and never while its thread waits for
// anything else. While uses are out, a close marks the field closed and shuts the socket
// down, which wakes them; on Linux the last use then closes the handle, so that no thread can
// be left blocked on a handle value that a new socket has received. Elsewhere the close
// itself wakes the blocked threads and closes at once.
class SocketField {
 public:
  class Use {
   public:
    Use() = default;
    Use(Use&& other) noexcept;
    Use& operator=(Use&& other) noexcept;
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    ~Use() { release(); }
    // kInvalidSocket when the field was closed.
    SocketHandle handle() const { return handle_; }

   private:
    friend class SocketField;
    void release();
    SocketField* field_ = nullptr;
    SocketHandle handle_ = kInvalidSocket;
  };

  SocketField() = default;
  SocketField(const SocketField&) = delete;
  SocketField& operator=(const SocketField&) = delete;

  void store(SocketHandle socket) { handle_.store(socket); }
  SocketHandle load() const { return handle_.load(); }
  bool isOpen() const { return load() != kInvalidSocket; }
  // For one blocking call; a thread must let its use go before it closes the same field.
  Use use();
  // Closes the socket if the field holds one; true when this call closed it. Returns once
  // the socket is closed and its port free: with uses out, once their woken threads let go,
  // which takes no peer's answer, only their turn to run.
  bool close();

 private:
  void released();

  std::atomic<SocketHandle> handle_{kInvalidSocket};
  std::mutex mutex_;
  std::condition_variable idle_;
  int uses_ = 0;
  // Shut down, waiting for the last use to close them.
  std::vector<SocketHandle> pending_;
};

}  // namespace vorlap::net
