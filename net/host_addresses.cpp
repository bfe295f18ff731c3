#include "net/host_addresses.h"

#include <algorithm>

#include "net/transport.h"

namespace vorlap::net {

namespace {

bool isLoopbackRange(std::uint32_t address) {
  return (hostOrder(address) >> 24) == 127;
}

}  // namespace

std::vector<std::string> interfaceAddressTexts() {
  std::vector<std::string> texts;
  for (const InterfaceAddress& entry : interfaceAddresses()) {
    // A 127.x address on another interface is still only reachable from this machine.
    if (entry.loopback || isLoopbackRange(entry.address)) {
      continue;
    }
    std::string text = dottedQuad(entry.address);
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) {
      texts.push_back(std::move(text));
    }
  }
  return texts;
}

std::vector<std::string> reachableAddresses() {
  std::vector<std::string> texts = interfaceAddressTexts();
  // Also reached when the interfaces could not be read, since that too gives an empty list.
  if (texts.empty()) {
    std::string fallback = hostAddress();
    if (!fallback.empty()) {
      texts.push_back(std::move(fallback));
    }
  }
  return texts;
}

}  // namespace vorlap::net
