#pragma once
// Shared set-up of the pointer tests: a recording backend, switches at their start values,
// a captured log and scratch directories for the configuration files.

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "protocol/event_log.h"
#include "win/mapping/mouse_assist.h"
#include "win/mapping/switches.h"
#include "win/platform/recording_platform.h"

namespace vorlap::testing {

class CapturedLog : public LogSink {
 public:
  void append(const char* text) override { text_ += text; }
  std::string text_;
};

// A fresh directory, removed with its files at the end of the test.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/vorlap-pointer-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDirectory() {
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          const std::string file = path_ + "/" + name;
          if (std::remove(file.c_str()) != 0) {
            rmdir(file.c_str());
          }
        }
      }
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void remove(const std::string& name) const { std::remove((path_ + "/" + name).c_str()); }

 private:
  std::string path_;
};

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
    eventLog().setEchoToStderr(false);
    eventLog().setSink(&log);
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

  void TearDown() override {
    eventLog().setSink(nullptr);
    installPlatform(nullptr);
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
