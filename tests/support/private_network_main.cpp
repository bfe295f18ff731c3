// The main() of test programs whose every test runs in a network namespace of its own: ctest
// runs each test as a process of its own, so no test shares a port with anything else.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/private_network.h"

namespace {

class NoPrivateNetwork : public ::testing::Environment {
 public:
  explicit NoPrivateNetwork(std::string why) : why_(std::move(why)) {}
  void SetUp() override { FAIL() << why_; }

 private:
  std::string why_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!vorlap::testing::enterPrivateNetwork(&why)) {
    ::testing::AddGlobalTestEnvironment(new NoPrivateNetwork(why));
  }
  return RUN_ALL_TESTS();
}
