/*
 * Checks which sender addresses an AddressFilter lets in, how an --allow text becomes a filter,
 * and how often a RefusalNotice permits a line. Default filters are built inside a private network
 * with chosen interfaces and then queried outside it, while parsed filters need no network. The
 * expected describe() texts pin down the normalised form of the list, which the refusal text
 * repeats. The notice tests run on a hand-set clock, so no test waits for real time to pass.
 */
#include "net/address_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/transport.h"
#include "tests/support/private_network.h"

namespace vorlap::net {
namespace {

using testing::PrivateNetwork;

// A malformed literal is reported with its text, but the test goes on, since EXPECT does not leave
// the function.
std::uint32_t address(const char* text) {
  std::uint32_t parsed = 0;
  EXPECT_TRUE(parseAddress(text, &parsed)) << text;
  return parsed;
}

struct Interface {
  std::string name;
  std::string address;
  int prefix;
};

// The default filter as it is made on a machine whose only interfaces are loopback and
// `interfaces`, so that the machine the test runs on plays no part.
AddressFilter lanOnlyIn(const std::vector<Interface>& interfaces) {
  // Stays empty when the callback returns early, which the fallback at the end relies on.
  std::optional<AddressFilter> filter;
  std::string error;
  const bool ran = PrivateNetwork::run(
      [&](PrivateNetwork& network) {
        if (!network.bringUpLoopback()) {
          error = network.error();
          return;
        }
        for (const Interface& wanted : interfaces) {
          if (!network.addInterface(wanted.name, wanted.address, wanted.prefix, true)) {
            error = network.error();
            return;
          }
        }
        // Has to be called within the callback, because only there are the chosen interfaces the
        // ones the filter finds.
        filter = AddressFilter::lanOnly();
      },
      &error);
  // A network that could not be set up counts as a failure and is not skipped. Errors from run
  // itself and from the callback arrive in the same string.
  EXPECT_TRUE(ran && error.empty()) << error;
  // The expectation above has already failed if the filter is missing. The loopback filter only
  // gives the caller something to query instead of dereferencing an empty optional.
  return filter ? *filter : *AddressFilter::parse("127.0.0.1", nullptr);
}

struct AllowCase {
  const char* address;
  bool allowed;
};

void expectAllows(const AddressFilter& filter, const std::vector<AllowCase>& cases) {
  for (const AllowCase& c : cases) {
    EXPECT_EQ(filter.allows(address(c.address)), c.allowed) << c.address;
  }
}

TEST(AddressFilter, LanOnlyTakesTheLocalRangesToTheirEdges) {
  expectAllows(
      lanOnlyIn({}),
      {
          {"126.255.255.255", false}, {"127.0.0.0", true},        {"127.0.0.1", true},
          {"127.255.255.255", true},  {"128.0.0.0", false},       {"9.255.255.255", false},
          {"10.0.0.0", true},         {"10.255.255.255", true},   {"11.0.0.0", false},
          {"172.15.255.255", false},  {"172.16.0.0", true},       {"172.31.255.255", true},
          {"172.32.0.0", false},      {"192.167.255.255", false}, {"192.168.0.0", true},
          {"192.168.255.255", true},  {"192.169.0.0", false},     {"100.63.255.255", false},
          {"100.64.0.0", true},       {"100.127.255.255", true},  {"100.128.0.0", false},
          {"169.253.255.255", false}, {"169.254.0.0", true},      {"169.254.255.255", true},
          {"169.255.0.0", false},     {"0.0.0.0", false},         {"8.8.8.8", false},
          {"203.0.113.7", false},     {"255.255.255.255", false},
      });
}

// A network that hands out public addresses on the LAN: the interface's subnet gets in,
// its neighbours do not. A mask wider than /8 would open most of the internet: only the
// interface's own address gets in.
TEST(AddressFilter, LanOnlyTakesTheSubnetsOfTheMachinesInterfaces) {
  const AddressFilter filter =
      lanOnlyIn({{"vorlap0", "198.51.100.7", 24}, {"vorlap1", "64.1.2.3", 4}});
  expectAllows(filter, {
                           {"198.51.100.0", true},
                           {"198.51.100.200", true},
                           {"198.51.100.255", true},
                           {"198.51.99.255", false},
                           {"198.51.101.0", false},
                           {"64.1.2.3", true},
                           {"64.1.2.4", false},
                           {"70.0.0.1", false},
                           {"10.0.0.1", true},
                       });
  EXPECT_EQ(filter.describe(),
            "127.0.0.0/8, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 100.64.0.0/10, "
            "169.254.0.0/16, 198.51.100.0/24, 64.1.2.3/32");
}

struct ParseCase {
  const char* text;
  const char* described;  // nullptr: refused
  const char* error;      // part of the error text
};

class AllowOption : public ::testing::TestWithParam<ParseCase> {};

// The error string starts with a marker, so the test can tell that a successful parse leaves it
// alone. A refusal must overwrite it with text containing the expected part.
TEST_P(AllowOption, IsParsedOrRefusedWithAReason) {
  const ParseCase& c = GetParam();
  std::string error = "untouched";
  const std::optional<AddressFilter> filter = AddressFilter::parse(c.text, &error);
  if (c.described == nullptr) {
    ASSERT_FALSE(filter) << filter->describe();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The error pointer is optional: a refusal with nullptr must still return an empty result.
    EXPECT_EQ(AddressFilter::parse(c.text, nullptr), std::nullopt);
  } else {
    ASSERT_TRUE(filter) << error;
    EXPECT_EQ(filter->describe(), c.described);
    EXPECT_EQ(error, "untouched");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowOption,
    ::testing::Values(
        ParseCase{"any", "any address", ""}, ParseCase{" any ", "any address", ""},
        ParseCase{"203.0.113.7", "203.0.113.7/32", ""}, ParseCase{"10.0.0.0/8", "10.0.0.0/8", ""},
        ParseCase{"192.168.1.77/24", "192.168.1.0/24", ""}, ParseCase{"0.0.0.0/0", "0.0.0.0/0", ""},
        ParseCase{"255.255.255.255/32", "255.255.255.255/32", ""},
        ParseCase{"10.0.0.0/8, 203.0.113.7 ,100.64.0.0/10",
                  "10.0.0.0/8, 203.0.113.7/32, 100.64.0.0/10", ""},
        ParseCase{"10.0.0.0/8,10.1.0.0/16", "10.0.0.0/8", ""},
        ParseCase{"", nullptr, "--allow needs"}, ParseCase{"  ", nullptr, "--allow needs"},
        ParseCase{",10.0.0.0/8", nullptr, "empty item"},
        ParseCase{"10.0.0.0/8,", nullptr, "empty item"},
        ParseCase{"10.0.0.0/8,,10.1.0.0/16", nullptr, "empty item"},
        ParseCase{"10.0.0.0/33", nullptr, "\"10.0.0.0/33\" is not a network"},
        ParseCase{"10.0.0.0/", nullptr, "is not a network"},
        ParseCase{"10.0.0.0/-1", nullptr, "is not a network"},
        ParseCase{"10.0.0.0/8/8", nullptr, "is not a network"},
        ParseCase{"10.0.0.0/08", nullptr, "is not a network"},
        ParseCase{"10.0.0.256", nullptr, "\"10.0.0.256\" is not an address"},
        ParseCase{"256.0.0.0/8", nullptr, "is not an address"},
        ParseCase{"10.0.0", nullptr, "is not an address"},
        ParseCase{"10.0.0.0.1", nullptr, "is not an address"},
        ParseCase{"10..0.1", nullptr, "is not an address"},
        ParseCase{"10.0.0.010", nullptr, "is not an address"},
        ParseCase{"10.0.0.1000", nullptr, "is not an address"},
        ParseCase{"10.0.0.x", nullptr, "is not an address"},
        ParseCase{"-10.0.0.1", nullptr, "is not an address"},
        ParseCase{"lan", nullptr, "\"lan\" is not an address"},
        ParseCase{"any,10.0.0.0/8", nullptr, "\"any\" is not an address"},
        ParseCase{"10.0.0.1 10.0.0.2", nullptr, "is not an address"}));

TEST(AddressFilter, AllowListTakesItsNetworksAndNothingElse) {
  expectAllows(*AddressFilter::parse("203.0.113.7,172.20.0.0/14", nullptr),
               {
                   {"203.0.113.7", true},
                   {"203.0.113.6", false},
                   {"203.0.113.8", false},
                   {"172.19.255.255", false},
                   {"172.20.0.0", true},
                   {"172.23.255.255", true},
                   {"172.24.0.0", false},
                   {"127.0.0.1", false},
                   {"10.0.0.1", false},
               });
  expectAllows(*AddressFilter::parse("any", nullptr),
               {{"203.0.113.7", true}, {"0.0.0.0", true}, {"255.255.255.255", true}});
  expectAllows(*AddressFilter::parse("0.0.0.0/0", nullptr),
               {{"203.0.113.7", true}, {"255.255.255.255", true}});
}

// The suggested option repeats the current list in normalised form and appends the sender, so
// starting with it keeps the networks already admitted. With the default filter, the suggestion is
// the sender alone.
TEST(AddressFilter, RefusalNamesTheSenderAndTheWayIn) {
  EXPECT_EQ(lanOnlyIn({}).refusal(address("203.0.113.7")),
            " refused 203.0.113.7: not a local network address (start with "
            "--allow=203.0.113.7 or --allow=any to let it in)\n");
  EXPECT_EQ(AddressFilter::parse("10.0.0.0/8,192.168.1.5", nullptr)->refusal(address("8.8.4.4")),
            " refused 8.8.4.4: not in --allow=10.0.0.0/8,192.168.1.5/32 (start with "
            "--allow=10.0.0.0/8,192.168.1.5/32,8.8.4.4 or --allow=any to let it in)\n");
}

// The returned clock keeps a pointer to this object, so a FakeClock must stay in place and outlive
// the notice that uses it. Both tests declare it before the notice for that reason.
struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  RefusalNotice::Clock clock() {
    return [this] { return now; };
  }
};

// The minute counts from the last permitted line, not from the last request. After the line at 60
// s, 119 s is only 59 s later and is refused. The long gap up to 300 s earns one line, not several
// saved up.
TEST(RefusalNotice, AllowsOneLineAMinute) {
  FakeClock time;
  RefusalNotice notice(time.clock());
  struct Step {
    int atSeconds;
    bool due;
  };
  const Step steps[] = {{0, true},   {0, false},   {1, false},  {59, false}, {60, true},
                        {61, false}, {119, false}, {300, true}, {300, false}};
  const auto start = time.now;
  for (const Step& step : steps) {
    time.now = start + std::chrono::seconds(step.atSeconds);
    EXPECT_EQ(notice.due(), step.due) << "at " << step.atSeconds << " s";
  }
}

// The clock stands still, so all 4000 requests fall in the same instant and exactly one may win.
// Two threads that both saw the line as due would raise the count above 1.
TEST(RefusalNotice, OneLineForAllThreadsOfASlot) {
  FakeClock time;
  RefusalNotice notice(time.clock());
  std::atomic<int> due{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (notice.due()) {
          due.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(due.load(), 1);
}

}  // namespace
}  // namespace vorlap::net
