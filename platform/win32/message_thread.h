#pragma once
// A thread of its own that waits in its message loop, for the system's hooks whose calls come
// to the thread that set them (SetWinEventHook out of context, the low-level input hooks).

#include <functional>
#include <string>
#include <thread>

namespace vorlap::win32 {

class MessageThread {
 public:
  MessageThread() = default;
  // Stops the thread.
  ~MessageThread() { stop(); }
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  // Starts the thread, which runs `setUp` once its message queue exists: empty when it set its
  // hooks, else why not, and then the thread ends at once. Returns what `setUp` returned. The
  // thread then waits for messages until stop() or a WM_QUIT of its own (PostQuitMessage in a
  // hook's call), and runs `tearDown` before it ends. Throws std::system_error when the thread
  // cannot start.
  std::string start(std::function<std::string()> setUp, std::function<void()> tearDown);
  // Ends the message loop and waits for the thread; nothing when it has ended or never began.
  void stop();

 private:
  std::thread thread_;
  unsigned long threadId_ = 0;
};

}  // namespace vorlap::win32
