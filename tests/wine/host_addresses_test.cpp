// The machine's own addresses through GetAdaptersAddresses, and the default sender filter
// made from them.

#include "net/host_addresses.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/address_filter.h"
#include "net/transport.h"

namespace vorlap::net {
namespace {

bool contiguous(std::uint32_t netmask) {
  const std::uint32_t host = ntohl(netmask);
  return (host & (~host >> 1)) == 0;
}

TEST(WindowsHostAddresses, ListTheLoopbackAndEveryAddressWithItsMask) {
  const std::vector<InterfaceAddress> entries = interfaceAddresses();
  bool loopbackSeen = false;
  std::vector<std::string> others;
  for (const InterfaceAddress& entry : entries) {
    EXPECT_NE(entry.address, 0u);
    EXPECT_TRUE(contiguous(entry.netmask)) << dottedQuad(entry.netmask);
    if (entry.loopback) {
      loopbackSeen = true;
      EXPECT_EQ(dottedQuad(entry.address), "127.0.0.1");
      EXPECT_EQ(dottedQuad(entry.netmask), "255.0.0.0");
    } else if (ntohl(entry.address) >> 24 != 127) {
      others.push_back(dottedQuad(entry.address));
    }
  }
  EXPECT_TRUE(loopbackSeen);
  const std::vector<std::string> reachable = reachableAddresses();
  // With loopback as the only interface address, the list may hold at most one entry, and only
  // when hostAddress() is not empty.
  if (others.empty()) {
    EXPECT_EQ(reachable.size(), hostAddress().empty() ? 0u : 1u);
    return;
  }
  for (const std::string& address : reachable) {
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
    EXPECT_NE(std::find(others.begin(), others.end(), address), others.end()) << address;
  }
  EXPECT_FALSE(reachable.empty());
}

TEST(WindowsHostAddresses, TheDefaultFilterTakesLoopbackAndTheInterfacesOwnSubnets) {
  const AddressFilter filter = AddressFilter::lanOnly();
  std::uint32_t loopback = 0;
  ASSERT_TRUE(parseAddress("127.0.0.1", &loopback));
  EXPECT_TRUE(filter.allows(loopback));
  for (const InterfaceAddress& entry : interfaceAddresses()) {
    EXPECT_TRUE(filter.allows(entry.address)) << dottedQuad(entry.address);
  }
  std::uint32_t documentation = 0;
  ASSERT_TRUE(parseAddress("203.0.113.7", &documentation));
  EXPECT_FALSE(filter.allows(documentation)) << filter.describe();
}

}  // namespace
}  // namespace vorlap::net
