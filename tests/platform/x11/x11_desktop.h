#pragma once
// What a test of the X11 backend needs: its own X server (black root), an observing client
// and the backend under test on it, without gamepads. Include after <gtest/gtest.h>.

#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_platform.h"
#include "tests/support/private_x_server.h"
#include "tests/support/x_test_support.h"

namespace vorlap {

class Desktop {
 public:
  explicit Desktop(const std::vector<std::string>& serverArguments = {}, bool sharedMemory = true)
      : server(withBlackRoot(serverArguments)) {
    if (!server.running()) {
      return;
    }
    client = std::make_unique<xtest::XClient>(server.displayName());
    X11PlatformOptions options;
    options.displayName = server.displayName();
    options.sharedMemory = sharedMemory;
    backend = openX11Platform(options, &error);
  }

  testing::PrivateXServer server;
  std::unique_ptr<xtest::XClient> client;
  std::unique_ptr<Platform> backend;
  std::string error;

 private:
  static std::vector<std::string> withBlackRoot(std::vector<std::string> arguments) {
    arguments.push_back("-br");
    return arguments;
  }
};

// Fails the test without an X server, the client or the backend: make test provides them all.
#define START_DESKTOP(desktop)                                    \
  if (!(desktop).server.running()) {                              \
    FAIL() << (desktop).server.problem();                         \
  }                                                               \
  ASSERT_TRUE((desktop).client && (desktop).client->connected()); \
  ASSERT_NE((desktop).backend, nullptr) << (desktop).error

}  // namespace vorlap
