/*
 * Reports the program of the foreground window to a listener, first for the window in front at the
 * start and then as it changes. start() builds the watch, whose begin() sets a system event hook
 * on a message thread. The hook's calls reach onForeground, which finds the watch through the
 * global current and passes the window to tell(), where repeats are dropped.
 */
#include "platform/win32/foreground_watch.h"

#include <windows.h>

#include <atomic>
#include <system_error>
#include <utility>

#include "platform/win32/message_thread.h"

namespace vorlap::win32 {

namespace {

class Win32ForegroundWatch;

// The watch the hook's calls are for.
std::atomic<Win32ForegroundWatch*> current{nullptr};

class Win32ForegroundWatch final : public ForegroundWatch {
 public:
  explicit Win32ForegroundWatch(FocusListener listener) : listener_(std::move(listener)) {}

  ~Win32ForegroundWatch() override {
    // The thread goes first, while the members are alive and current still points here, so a hook
    // call it is handling finds a whole object.
    thread_.stop();
    current.store(nullptr);
  }

  // Empty once the hook is set and the thread waits for its calls, else why not.
  std::string begin() {
    return thread_.start(
        [this] {
          current.store(this);
          // Out of context: the calls come to this thread's message loop, from every process.
          hook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                  onForeground, 0, 0, WINEVENT_OUTOFCONTEXT);
          if (hook_ == nullptr) {
            current.store(nullptr);
            return "the foreground window's hook could not be set (error " +
                   std::to_string(GetLastError()) + ")";
          }
          // Told after the hook is set, so a change in between is not missed; if the hook then
          // reports the same window, tell() drops it.
          tell(GetForegroundWindow());
          return std::string();
        },
        [this] { UnhookWinEvent(hook_); });
  }

  void tell(HWND window) {
    const std::string program = programOfWindow(window);
    // told_ lets the first report through even with no foreground window, as null and an empty
    // name equal the fields' initial values. The program is compared too because Windows reuses
    // window handles.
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

  const FocusListener listener_;
  HWINEVENTHOOK hook_ = nullptr;
  MessageThread thread_;
  bool told_ = false;
  HWND lastWindow_ = nullptr;
  std::string lastProgram_;
};

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // 0 is a failed conversion and 1 just the closing null; "a.exe" gives 6, cut to 5 below.
  if (size <= 1) {
    return "";
  }
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &converted[0], size, nullptr, nullptr);
  converted.resize(static_cast<std::size_t>(size - 1));
  return converted;
}

}  // namespace

std::string programOfWindow(void* window) {
  DWORD processId = 0;
  if (window == nullptr || GetWindowThreadProcessId(static_cast<HWND>(window), &processId) == 0 ||
      processId == 0) {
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
  // c_str() ends at the first null, so the unused rest of the buffer stays out of the name.
  return read ? imageFileName(utf8(path.c_str())) : "";
}

// Both separators count: C:\Games\play.exe gives play.exe, and a path without one comes back
// whole.
std::string imageFileName(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// error is written without a check, so it must point to a string; it is empty on success.
std::unique_ptr<ForegroundWatch> ForegroundWatch::start(FocusListener listener,
                                                        std::string* error) {
  // The hook's callback carries no pointer of the caller's, so current serves one watch and a
  // second is refused.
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
  // Returning destroys the watch, whose destructor clears current, so a later start is not
  // refused.
  if (!error->empty()) {
    return nullptr;
  }
  return watch;
}

}  // namespace vorlap::win32
