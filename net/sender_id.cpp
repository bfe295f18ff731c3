#include "net/sender_id.h"

#include "net/transport.h"

namespace vorlap {

std::string describe(const SenderId& sender) {
  // The port's bytes in network order, high byte first.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&sender.port);
  const unsigned port = (static_cast<unsigned>(bytes[0]) << 8) | bytes[1];
  std::string text = net::dottedQuad(sender.address) + ":" + std::to_string(port);
  if (sender.transport != SenderId::Transport::kUdp) {
    text += " (stream)";
  }
  return text;
}

}  // namespace vorlap
