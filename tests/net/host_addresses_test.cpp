/*
 * Checks what the program reports as the machine's own addresses, using private networks whose
 * interfaces the test chooses. inNetwork builds such a network, takes the interface list, the
 * reachable addresses and the host-name lookup inside it, and hands them out as text. The tests
 * compare these results with expected lists. Only the fallback test has to derive its expectation
 * from the lookup, because that result depends on the machine.
 */
#include "net/host_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/transport.h"
#include "tests/support/private_network.h"

namespace vorlap::net {
namespace {

using testing::PrivateNetwork;

// An interface with `up` false is added but left down, so the tests can show that its address is
// ignored.
struct Interface {
  std::string name;
  std::string address;
  int prefix;
  bool up;
};

struct Seen {
  std::vector<std::string> interfaces;  // "address/netmask" with " loopback" for loopback
  std::vector<std::string> reachable;
  std::string hostLookup;
};

std::string describe(const InterfaceAddress& entry) {
  return dottedQuad(entry.address) + "/" + dottedQuad(entry.netmask) +
         (entry.loopback ? " loopback" : "");
}

// What the machine's own addresses look like from inside a network made of `interfaces`.
Seen inNetwork(const std::vector<Interface>& interfaces) {
  // Filled through the callback's reference capture, since the interfaces can be read only while
  // the private network is current.
  Seen seen;
  std::string error;
  const bool ran = PrivateNetwork::run(
      [&](PrivateNetwork& network) {
        if (!network.bringUpLoopback()) {
          error = network.error();
          return;
        }
        for (const Interface& wanted : interfaces) {
          if (!network.addInterface(wanted.name, wanted.address, wanted.prefix, wanted.up)) {
            error = network.error();
            return;
          }
        }
        for (const InterfaceAddress& entry : interfaceAddresses()) {
          seen.interfaces.push_back(describe(entry));
        }
        // Both calls run in the same network, so the fallback test can compare one result with the
        // other.
        seen.reachable = reachableAddresses();
        seen.hostLookup = hostAddress();
      },
      &error);
  EXPECT_TRUE(ran && error.empty()) << error;
  return seen;
}

// vorlap1 is down and must appear in neither list. Loopback is listed among the interfaces but is
// not reachable. The prefix comes back as a netmask, so 16 reads 255.255.0.0.
TEST(HostAddresses, AreReadFromTheInterfacesThatAreUp) {
  const Seen seen = inNetwork({{"vorlap0", "10.23.0.5", 16, true},
                               {"vorlap1", "10.99.0.1", 24, false},
                               {"vorlap2", "192.168.77.3", 24, true}});
  EXPECT_EQ(seen.interfaces,
            (std::vector<std::string>{"127.0.0.1/255.0.0.0 loopback", "10.23.0.5/255.255.0.0",
                                      "192.168.77.3/255.255.255.0"}));
  EXPECT_EQ(seen.reachable, (std::vector<std::string>{"10.23.0.5", "192.168.77.3"}));
}

// The name becomes part of the generated test's name, so it has to be unique and made of letters,
// digits or underscores.
struct ReachableCase {
  const char* name;
  std::vector<Interface> interfaces;
  std::vector<std::string> expected;
};

class Reachable : public ::testing::TestWithParam<ReachableCase> {};

TEST_P(Reachable, ListsWhatAHandHeldCanReach) {
  const Seen seen = inNetwork(GetParam().interfaces);
  EXPECT_EQ(seen.reachable, GetParam().expected);
  // Checked apart from the expected list, so a wrongly written row cannot make a loopback address
  // acceptable.
  for (const std::string& address : seen.reachable) {
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
  }
}

// One address on two interfaces is listed once, even though the prefixes differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reachable,
    ::testing::Values(
        ReachableCase{"OneLanAddress", {{"vorlap0", "10.1.2.3", 8, true}}, {"10.1.2.3"}},
        // A second loopback address on another interface is no way in from outside.
        ReachableCase{"LoopbackRangeElsewhere",
                      {{"vorlap0", "127.0.1.1", 8, true}, {"vorlap1", "10.1.2.3", 8, true}},
                      {"10.1.2.3"}},
        ReachableCase{"SameAddressTwice",
                      {{"vorlap0", "10.1.2.3", 24, true}, {"vorlap1", "10.1.2.3", 16, true}},
                      {"10.1.2.3"}},
        ReachableCase{"PublicAddress", {{"vorlap0", "198.51.100.7", 24, true}}, {"198.51.100.7"}}),
    [](const ::testing::TestParamInfo<ReachableCase>& info) { return info.param.name; });

// Without an interface to show, the host-name lookup stands in, whatever it finds.
TEST(HostAddresses, WithoutAnInterfaceFallBackToTheHostName) {
  // No added interface at all and an interface that is down have to behave alike.
  for (const std::vector<Interface>& interfaces :
       {std::vector<Interface>{}, std::vector<Interface>{{"vorlap0", "10.1.2.3", 8, false}}}) {
    const Seen seen = inNetwork(interfaces);
    EXPECT_EQ(seen.interfaces, (std::vector<std::string>{"127.0.0.1/255.0.0.0 loopback"}));
    // A lookup that finds nothing must give an empty list, not a list holding one empty string.
    const std::vector<std::string> expected = seen.hostLookup.empty()
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{seen.hostLookup};
    EXPECT_EQ(seen.reachable, expected);
  }
}

}  // namespace
}  // namespace vorlap::net
