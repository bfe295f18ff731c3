// Who may drive a slot, and the address lines a start shows: the sender filter drops a
// refused host's datagrams and connections before any handling, with one line a minute;
// the lines name the interfaces' addresses, and a resolver that never answers does not hold
// the start.

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/status_messages.h"
#include "tests/engine/engine_fixture.h"

namespace vorlap::testing {
namespace {

using namespace std::chrono_literals;

net::AddressFilter onlyTenNine() {
  return *net::AddressFilter::parse("10.9.0.0/16", nullptr);
}

TEST_F(EngineTest, ARefusedSenderIsDroppedAndNamedOnce) {
  engine_->setAllowedSenders(onlyTenNine);
  ASSERT_TRUE(start());
  for (int i = 0; i < 50; ++i) {
    client_.send(port_, {'a', 1, 0, 0, 0});
  }
  TcpClient presence(port_);
  ASSERT_TRUE(presence.connected());
  const std::string refusal = line(onlyTenNine().refusal(htonl(0x7F000001u)));
  ASSERT_TRUE(log_.waitFor(refusal)) << log_.text();
  // Everything was dropped, the marker sent last too.
  client_.send(port_, {'m', 0});
  EXPECT_FALSE(hooks_.waitForDelivered(1, 300ms));
  EXPECT_TRUE(hooks_.accepted().empty());
  EXPECT_EQ(log_.count(refusal), 1) << log_.text();
  EXPECT_EQ(log_.count(status::kAccepted), 0) << log_.text();
}

TEST_F(EngineTest, TheDefaultTakesLoopbackAndTheFilterIsReadAtEachStart) {
  ASSERT_TRUE(start());
  sync();
  stop();
  engine_->setAllowedSenders(onlyTenNine);
  ASSERT_TRUE(start());
  client_.send(port_, {'a', 1, 0, 0, 0});
  ASSERT_TRUE(log_.waitFor(line(onlyTenNine().refusal(htonl(0x7F000001u)))));
  stop();
  engine_->setAllowedSenders([] { return *net::AddressFilter::parse("any", nullptr); });
  ASSERT_TRUE(start());
  sync();
}

TEST_F(EngineTest, InterfaceAddressesComeBeforeTheTcpLineEachOnItsOwn) {
  bool asked = false;
  engine_->setAddressLookup({[] {
                               return std::vector<std::string>{"10.9.0.2", "192.168.4.7"};
                             },
                             [&asked] {
                               asked = true;
                               return std::string("127.0.1.1");
                             }});
  ASSERT_TRUE(start());
  EXPECT_EQ(log_.text(), "10.9.0.2\n192.168.4.7\n" + line(status::kTcpOk) + line(status::kUdpOk));
  EXPECT_FALSE(asked) << "the host-name lookup is only the fallback";
}

// A resolver that never answers (until the test lets it go) leaves the address line out
// and the start goes on.
TEST_F(EngineTest, AHangingHostNameLookupDoesNotHoldTheStart) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  const auto gate = std::make_shared<Gate>();
  engine_->setAddressLookup({[] { return std::vector<std::string>{}; },
                             [gate] {
                               std::unique_lock<std::mutex> lock(gate->mutex);
                               gate->opened.wait(lock, [&gate] { return gate->open; });
                               return std::string("192.0.2.1");
                             }});
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(start());
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, 3s) << "the start waited for the resolver";
  EXPECT_EQ(log_.text(), line(status::kTcpOk) + line(status::kUdpOk));
  {
    std::lock_guard<std::mutex> guard(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  sync();
}

}  // namespace
}  // namespace vorlap::testing
