#pragma once
// Shared set-up of the pointer tests: a recording backend, switches at their start values,
// a captured log and scratch directories for the configuration files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/captured_log.h"
#include "tests/support/scratch_directory.h"
#include "win/mapping/mouse_assist.h"
#include "win/mapping/switches.h"
#include "win/platform/recording_platform.h"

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

class PointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installPlatform(&recording);
    Switches& s = switches();
    s.udlrToMouse.store(1);
    s.udlrLclick.store(1);
    s.mouseSpeed.store(3);
    s.padToMouse.store(0);
    s.padDetectColor.store(0);
    s.padLclick.store(1);
    mouseAssist().setUpMotion(0, 0, 0);
    mouseAssist().colourCount.store(0);
  }

  void TearDown() override { installPlatform(nullptr); }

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

  RecordingPlatform recording;
  CapturedLog log;
};

inline std::string setCursor(int x, int y) {
  return "setCursor " + std::to_string(x) + "," + std::to_string(y);
}

inline std::string move(int dx, int dy) {
  return "move " + std::to_string(dx) + "," + std::to_string(dy);
}

}  // namespace vorlap::testing
