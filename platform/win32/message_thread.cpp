/*
 * Runs a message loop on its own thread: start() waits for the set-up result through a promise,
 * and stop() breaks the loop with a posted WM_QUIT, which needs the queue and threadId_ in place.
 */
#include "platform/win32/message_thread.h"

#include <windows.h>

#include <future>
#include <utility>

namespace vorlap::win32 {

std::string MessageThread::start(std::function<std::string()> setUp,
                                 std::function<void()> tearDown) {
  std::promise<std::string> ready;
  std::future<std::string> started = ready.get_future();
  thread_ = std::thread([this, &ready, setUp = std::move(setUp), tearDown = std::move(tearDown)] {
    MSG message;
    // The thread's message queue, before anyone posts to it.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    threadId_ = GetCurrentThreadId();
    const std::string problem = setUp();
    ready.set_value(problem);
    // No tearDown follows a failed setUp, which must undo its own partial work.
    if (!problem.empty()) {
      return;
    }
    // WM_QUIT gives 0 and an error -1; both lead to tearDown.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      DispatchMessageW(&message);
    }
    tearDown();
  });
  std::string problem = started.get();
  if (!problem.empty()) {
    thread_.join();
  }
  return problem;
}

void MessageThread::stop() {
  if (thread_.joinable()) {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
}

}  // namespace vorlap::win32
