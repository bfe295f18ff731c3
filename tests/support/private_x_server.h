#pragma once
// An Xvfb of the test's own, so that tests running side by side never share a pointer, a
// keyboard focus or windows, nor meet a developer's desktop.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vorlap::testing {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Xvfb on a display number it chooses itself (-displayfd), so parallel test processes never
// collide, with a screen of kScreenWidth x kScreenHeight x 24, no TCP listener, and no reset
// (which would refuse connections for a moment) when its last client leaves. It ends with the
// object, or with the thread that made it.
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::vector<std::string>& extraArguments = {});
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool running() const { return pid_ > 0; }
  // ":N", empty when the server did not start.
  const std::string& displayName() const { return name_; }
  // Why it did not start.
  const std::string& problem() const { return problem_; }
  // Points DISPLAY at this server, for code that opens the default display.
  void makeDefault() const;

 private:
  void start(const std::string& program, const std::vector<std::string>& extraArguments);

  pid_t pid_ = -1;
  std::string name_;
  std::string problem_;
};

}  // namespace vorlap::testing
