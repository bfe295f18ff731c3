// The clients a VorlapWin slot reports to the setup window, over real sockets: who sent, the
// presence connection's peer, what each holds, a release asked for from outside, and when the
// watcher is told.

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "engine/client_list.h"
#include "engine/status_messages.h"
#include "tests/engine/player_slot/link_fixture.h"

namespace vorlap::testing {
namespace {

using namespace std::chrono_literals;

// Each call is counted and logged, so that the log orders the calls among the slot's lines:
// a line that is never folded comes after the counts of the lines before it.
constexpr const char* kNoticeLine = "clients changed\n";
std::atomic<int> notices{0};
void countNotice(int player) {
  if (player == 1) {
    ++notices;
    eventLog().append(kNoticeLine, Folding::kNever);
  }
}

struct Seen {
  std::uint16_t port;  // host order, 0 for the presence-only peer
  bool presence;
  std::vector<int> held;
  bool operator==(const Seen& other) const {
    return port == other.port && presence == other.presence && held == other.held;
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  out << "{port " << seen.port << (seen.presence ? ", presence" : "") << ", holds";
  for (const int code : seen.held) {
    out << " " << code;
  }
  return out << "}";
}

class ClientsTest : public LinkTest {
 protected:
  // The clients as the window would list them, the sync client (a goodbye: never listed)
  // left out by its nature.
  std::vector<Seen> seen() {
    std::vector<Seen> all;
    for (const ClientView& client : slot().clients()) {
      EXPECT_EQ(client.sender.address, htonl(INADDR_LOOPBACK));
      EXPECT_EQ(client.heard, client.sender.port != 0);
      all.push_back({ntohs(client.sender.port), client.presence, client.held});
    }
    return all;
  }
  bool eventuallySeen(const std::vector<Seen>& expected) {
    const bool matched = eventually([&] { return seen() == expected; }, 5s);
    EXPECT_TRUE(matched) << ::testing::PrintToString(seen());
    return matched;
  }
};

std::string keyUp(int scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "keyUp 0x%x", scanCode);
  return text;
}

// Client 1 holds A, client 2 A and B; both come from the address of the presence connection,
// which ties them to it. The list follows the connection as it comes, and its close lets go of
// what both hold and takes them off the list.
TEST_F(ClientsTest, EachSenderIsListedWithWhatItHoldsAndThePresenceItsAddressHolds) {
  ASSERT_TRUE(start());
  UdpClient second;
  client_.send(port_, {'a', 0x01, 0x00, 0x00, 0x00});
  sync();
  second.send(port_, {'a', 0x05, 0x00, 0x00, 0x00});
  sync();
  const std::uint16_t first = client_.port();
  EXPECT_EQ(seen(), (std::vector<Seen>{{first, false, {kA}}, {second.port(), false, {kB, kA}}}));
  for (const ClientView& client : slot().clients()) {
    EXPECT_LT(client.sinceLastSent, 5s);
  }

  TcpClient presence(port_);
  ASSERT_TRUE(presence.connected());
  eventuallySeen({{first, true, {kA}}, {second.port(), true, {kB, kA}}});
  presence.close();
  eventuallySeen({});
  client_.send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
  sync();
  EXPECT_EQ(seen(), (std::vector<Seen>{{first, false, {}}})) << "back when it sends";
}

// A client that only sends datagrams and holds nothing leaves the list after a minute of
// silence; one that holds a button stays, and so do the clients of the presence connection's
// address.
TEST_F(ClientsTest, ASilentClientThatHoldsNothingLeavesTheListAfterAMinute) {
  takeClock();
  ASSERT_TRUE(start());
  UdpClient holder;
  client_.send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
  holder.send(port_, {'a', 0x01, 0x00, 0x00, 0x00});
  sync();
  pass(59);
  EXPECT_EQ(seen(), (std::vector<Seen>{{client_.port(), false, {}}, {holder.port(), false, {kA}}}));
  pass(1);
  EXPECT_EQ(seen(), (std::vector<Seen>{{holder.port(), false, {kA}}}));

  TcpClient presence(port_);
  ASSERT_TRUE(presence.connected());
  client_.send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
  sync();
  eventuallySeen({{holder.port(), true, {kA}}, {client_.port(), true, {}}});
  pass(120);
  EXPECT_EQ(seen(), (std::vector<Seen>{{holder.port(), true, {kA}}, {client_.port(), true, {}}}));
}

TEST_F(ClientsTest, APresenceConnectionWithoutDatagramsIsListedByItsAddress) {
  ASSERT_TRUE(start());
  TcpClient presence(port_);
  ASSERT_TRUE(presence.connected());
  eventuallySeen({{0, true, {}}});
}

// The release from the window lets go of exactly that client's key (B; A stays down for the
// other client, which holds it too), takes it off the list and ends the presence connection of
// its address; its next press presses again.
TEST_F(ClientsTest, AReleaseLetsGoOfWhatTheClientHoldsAsItsGoodbyeWould) {
  ASSERT_TRUE(start());
  TcpClient presence(port_);
  ASSERT_TRUE(presence.connected());
  ASSERT_TRUE(log_.waitFor(line(status::kAccepted)));
  UdpClient second;
  client_.send(port_, {'a', 0x01, 0x00, 0x00, 0x00});
  sync();
  second.send(port_, {'a', 0x05, 0x00, 0x00, 0x00});
  sync();
  platform_.clear();
  std::uint32_t address = 0;
  ASSERT_EQ(inet_pton(AF_INET, "127.0.0.1", &address), 1);
  slot().releaseClient(SenderId::udp(address, htons(second.port())));
  EXPECT_EQ(output(), std::vector<std::string>{keyUp(0x12)});
  EXPECT_EQ(log_.count(line(" release of 127.0.0.1 port ") + std::to_string(second.port()) +
                       " from the setup window\n"),
            1)
      << log_.text();
  EXPECT_EQ(presence.read(), 0) << "the presence connection of the released address stays";
  EXPECT_EQ(seen(), (std::vector<Seen>{{client_.port(), false, {kA}}}));

  second.send(port_, {'a', 0x05, 0x00, 0x00, 0x00});
  sync();
  EXPECT_EQ(seen(),
            (std::vector<Seen>{{client_.port(), false, {kA}}, {second.port(), false, {kB, kA}}}));
  const std::vector<std::string> calls = output();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "keyDown 0x12"), 1);
}

// The watcher hears of a new client, a button going down or up, a goodbye, the presence
// connection, a start and a stop; a client streaming what changes none of that costs no call.
TEST_F(ClientsTest, TheWatcherIsToldOfChangesOnly) {
  slot().setClientsNotice(countNotice);
  ASSERT_TRUE(start());
  EXPECT_GE(notices.load(), 1) << "the start";
  // The calls of a step, counted in the log up to the call of the sync that follows it (one
  // datagram of a new client that says goodbye: one call, after its line). The sync's line
  // is the last disconnection line, as its datagram is the last one the loop handles; before
  // it come `goodbyes` of the step's own.
  const auto after = [&](int goodbyes, auto&& step) {
    const std::size_t from = log_.text().size();
    step();
    sync();
    const std::string disconnection = line(status::kDisconnection);
    std::string text;
    EXPECT_TRUE(eventually([&] {
      eventLog().flush();
      text = log_.text().substr(from);
      return occurrences(text, disconnection) == goodbyes + 1 &&
             text.find(kNoticeLine, text.rfind(disconnection)) != std::string::npos;
    }));
    return occurrences(text, kNoticeLine) - 1;
  };
  EXPECT_EQ(after(0, [&] { client_.send(port_, {'a', 0x00, 0x00, 0x00, 0x00}); }), 1) << "new";
  EXPECT_EQ(after(0,
                  [&] {
                    client_.send(port_, {'a', 0x00, 0x00, 0x00, 0x00});
                    for (int x = 1; x <= 20; ++x) {
                      client_.send(port_, {'b', 0x00, static_cast<std::uint8_t>(x), 0x00, 0x00});
                    }
                  }),
            0)
      << "the same buttons and the sticks";
  EXPECT_EQ(after(0, [&] { client_.send(port_, {'a', 0x01, 0x00, 0x00, 0x00}); }), 1) << "A down";
  EXPECT_EQ(after(0, [&] { client_.send(port_, {'a', 0x00, 0x00, 0x00, 0x00}); }), 1) << "A up";
  EXPECT_EQ(after(1, [&] { client_.send(port_, {'z', 0x00, 0x00, 0x00, 0x00}); }), 1) << "goodbye";
  {
    const int before = notices.load();
    TcpClient presence(port_);
    ASSERT_TRUE(eventually([&] { return notices.load() == before + 1; }));
    presence.close();
    ASSERT_TRUE(eventually([&] { return notices.load() == before + 2; }));
  }
  const int before = notices.load();
  stop();
  EXPECT_EQ(notices.load(), before + 1) << "the stop";
  EXPECT_TRUE(slot().clients().empty());
}

// A flood from ever new source ports keeps the list at its limit, dropping the senders silent
// longest.
TEST(ClientList, AFullListDropsTheSenderSilentLongest) {
  ClientList list;
  const ClientClock::time_point start = ClientClock::now();
  for (std::uint16_t port = 1; port <= ClientList::kLimit; ++port) {
    EXPECT_TRUE(list.sent(SenderId::udp(1, port), start + std::chrono::seconds(port)));
  }
  EXPECT_FALSE(list.sent(SenderId::udp(1, 1), start + std::chrono::hours(1)));
  EXPECT_TRUE(list.sent(SenderId::udp(2, 1), start + std::chrono::hours(2)));
  const std::vector<ClientEntry> entries = list.entries();
  ASSERT_EQ(entries.size(), ClientList::kLimit);
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const ClientEntry& entry) {
    return entry.sender.address == 1 && entry.sender.port == 2;
  }));
  EXPECT_EQ(entries.front().sender.port, 1);
  EXPECT_EQ(entries.back().sender.address, 2u);
  EXPECT_TRUE(list.remove(SenderId::udp(2, 1)));
  EXPECT_FALSE(list.remove(SenderId::udp(2, 1)));
  EXPECT_TRUE(list.clear());
  EXPECT_FALSE(list.clear());
}

}  // namespace
}  // namespace vorlap::testing
