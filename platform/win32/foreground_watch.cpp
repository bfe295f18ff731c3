#include "platform/win32/foreground_watch.h"

#include <windows.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

namespace vorlap::win32 {

namespace {

class Win32ForegroundWatch;

// The watch the hook's calls are for.
std::atomic<Win32ForegroundWatch*> current{nullptr};

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) {
    return "";
  }
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &converted[0], size, nullptr, nullptr);
  converted.resize(static_cast<std::size_t>(size - 1));
  return converted;
}

// The image's file name of the process that owns `window`; empty when it cannot be read (a
// process of another user's, one that has ended).
std::string programOf(HWND window) {
  DWORD processId = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &processId) == 0 || processId == 0) {
    return "";
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) {
    return "";
  }
  // Long paths reach 32767 characters.
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  const bool read = QueryFullProcessImageNameW(process, 0, &path[0], &size) != 0;
  CloseHandle(process);
  return read ? imageFileName(utf8(path.c_str())) : "";
}

class Win32ForegroundWatch final : public ForegroundWatch {
 public:
  explicit Win32ForegroundWatch(FocusListener listener) : listener_(std::move(listener)) {}

  ~Win32ForegroundWatch() override {
    if (thread_.joinable()) {
      PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
      thread_.join();
    }
    current.store(nullptr);
  }

  // Empty once the hook is set and the thread waits for its calls, else why not.
  std::string begin() {
    std::promise<std::string> ready;
    std::future<std::string> started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    std::string problem = started.get();
    if (!problem.empty()) {
      thread_.join();
    }
    return problem;
  }

  void tell(HWND window) {
    const std::string program = programOf(window);
    if (told_ && window == lastWindow_ && program == lastProgram_) {
      return;
    }
    told_ = true;
    lastWindow_ = window;
    lastProgram_ = program;
    FocusedWindow focused;
    focused.kind = "program";
    if (!program.empty()) {
      focused.names.push_back(program);
    }
    listener_(focused);
  }

 private:
  static void CALLBACK onForeground(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG,
                                    DWORD, DWORD) {
    if (event != EVENT_SYSTEM_FOREGROUND || object != OBJID_WINDOW) {
      return;
    }
    if (Win32ForegroundWatch* watch = current.load()) {
      watch->tell(window);
    }
  }

  void run(std::promise<std::string>& ready) {
    MSG message;
    // The thread's message queue, before anyone posts to it.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    threadId_ = GetCurrentThreadId();
    current.store(this);
    // Out of context: the calls come to this thread's message loop, from every process.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                         onForeground, 0, 0, WINEVENT_OUTOFCONTEXT);
    if (hook == nullptr) {
      current.store(nullptr);
      ready.set_value("the foreground window's hook could not be set (error " +
                      std::to_string(GetLastError()) + ")");
      return;
    }
    ready.set_value("");
    tell(GetForegroundWindow());
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      DispatchMessageW(&message);
    }
    UnhookWinEvent(hook);
  }

  const FocusListener listener_;
  std::thread thread_;
  DWORD threadId_ = 0;
  bool told_ = false;
  HWND lastWindow_ = nullptr;
  std::string lastProgram_;
};

}  // namespace

std::string imageFileName(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::unique_ptr<ForegroundWatch> ForegroundWatch::start(FocusListener listener,
                                                        std::string* error) {
  if (current.load() != nullptr) {
    *error = "the foreground window is followed already";
    return nullptr;
  }
  auto watch = std::make_unique<Win32ForegroundWatch>(std::move(listener));
  try {
    *error = watch->begin();
  } catch (const std::system_error& failure) {
    *error = std::string("cannot follow the foreground window: ") + failure.what();
  }
  if (!error->empty()) {
    return nullptr;
  }
  return watch;
}

}  // namespace vorlap::win32
