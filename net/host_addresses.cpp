/*
 * Lists the machine's IPv4 addresses and turns them into text for a user to read. One of two
 * versions of interfaceAddresses() is built, for Windows or for the other systems, and both yield
 * the same record of address, netmask and loopback flag. The text functions build on it: loopback
 * entries and repeats are dropped, and the host-name lookup is asked only when nothing remains.
 */
#include "net/host_addresses.h"

#include <algorithm>

#include "net/transport.h"

#ifdef _WIN32
#include <winsock2.h>
// After winsock2.h, which must come before the windows.h that it pulls in.
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace vorlap::net {

#ifdef _WIN32

namespace {

std::uint32_t prefixToNetmask(unsigned prefix) {
  if (prefix == 0) {
    return 0;
  }
  if (prefix >= 32) {
    return 0xFFFFFFFFu;
  }
  // 24 gives the bytes 255, 255, 255, 0 in memory. The shift is defined only because 0 has been
  // dealt with above.
  return htonl(0xFFFFFFFFu << (32 - prefix));
}

}  // namespace

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> found;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list may grow between the size query and the read; a few tries cover that.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> storage;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // A call that finds the buffer too small writes the size it needs into size, and the next round
  // allocates that much. result starts as the overflow code so that the first round runs.
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    storage.resize(size);
    result = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &size);
  }
  if (result != NO_ERROR) {
    return found;
  }
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) {
      continue;
    }
    const bool loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) {
        continue;
      }
      const std::uint32_t ip = reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
      found.push_back({ip, prefixToNetmask(unicast->OnLinkPrefixLength), loopback});
    }
  }
  return found;
}

#else

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return found;
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // The null test comes first because an interface without an address can be listed too, with no
    // family to read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
        (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    // Without a netmask the entry counts as a single host, the narrowest choice.
    const std::uint32_t netmask =
        entry->ifa_netmask != nullptr
            ? reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr
            : 0xFFFFFFFFu;
    found.push_back({reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr,
                     netmask, (entry->ifa_flags & IFF_LOOPBACK) != 0});
  }
  ::freeifaddrs(list);
  return found;
}

#endif

namespace {

bool isLoopbackRange(std::uint32_t address) {
  return (ntohl(address) >> 24) == 127;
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
