#pragma once
// The page's messages into VorlapWin's two player slots: each socket is a sender of its own,
// and a message while its player is stopped is dropped, as a datagram to a closed port is.

#include <string>

#include "engine/program.h"
#include "web/web_server.h"

namespace vorlap::web {

class ProgramPads final : public PadTargets {
 public:
  explicit ProgramPads(Program& program) : program_(program) {}

  void deliver(int player, const std::uint8_t* bytes, std::size_t length,
               const SenderId& socket) override {
    program_.slot(player).engine().deliverWhileRunning(bytes, length, socket);
  }
  std::string release(int player, const SenderId& socket) override {
    return program_.slot(player).senderGone(socket).text();
  }
  bool running(int player) const override {
    return program_.slot(player).engine().currentRun() != nullptr;
  }

 private:
  Program& program_;
};

}  // namespace vorlap::web
