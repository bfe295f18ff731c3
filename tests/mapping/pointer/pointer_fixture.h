#pragma once
// Shared set-up of the pointer tests: a recording backend, the window's switches with "to
// mouse" of the direction pad on, a configuration, the pointer record, a captured log and
// scratch directories for the configuration files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mapping/button_mapper.h"
#include "mapping/config_files.h"
#include "mapping/mouse_assist.h"
#include "mapping/switches.h"
#include "platform/recording_platform.h"
#include "tests/support/captured_log.h"
#include "tests/support/scratch_directory.h"

namespace vorlap::testing {

// Makes a directory the working directory for the life of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) {
    char here[4096];
    previous_ = getcwd(here, sizeof here) != nullptr ? here : "/";
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~WorkingDirectory() { EXPECT_EQ(chdir(previous_.c_str()), 0); }

 private:
  std::string previous_;
};

inline constexpr const char* kLeftDown = "mouse left down";
inline constexpr const char* kLeftUp = "mouse left up";

class PointerTest : public ::testing::Test {
 protected:
  PointerTest() { switches.udlrToMouse.store(1); }

  std::unique_ptr<ButtonMapper> makeMapper(int player) {
    return std::make_unique<ButtonMapper>(player, recording, assist, configuration.pressTables,
                                          switches);
  }

  // The recorded calls of one kind, described.
  std::vector<std::string> callsOf(PlatformCall::Kind kind) const {
    std::vector<std::string> lines;
    for (const PlatformCall& call : recording.calls()) {
      if (call.kind == kind) {
        lines.push_back(describe(call));
      }
    }
    return lines;
  }

  CapturedLog log;
  RecordingPlatform recording;
  Switches switches;
  Configuration configuration;
  MouseAssist assist{recording, switches, configuration};
};

inline std::string setCursor(int x, int y) {
  return "setCursor " + std::to_string(x) + "," + std::to_string(y);
}

inline std::string move(int dx, int dy) {
  return "move " + std::to_string(dx) + "," + std::to_string(dy);
}

}  // namespace vorlap::testing
