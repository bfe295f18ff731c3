#include "platform/win32/window_pick.h"

#include <windows.h>

#include <atomic>
#include <system_error>
#include <utility>

#include "platform/win32/foreground_watch.h"
#include "platform/win32/message_thread.h"

namespace vorlap::win32 {

namespace {

class Win32WindowPick;

// The pick the hooks' calls are for.
std::atomic<Win32WindowPick*> picking{nullptr};

enum class Ended { kNot, kTaken, kCancelled };

class Win32WindowPick final : public WindowPick {
 public:
  explicit Win32WindowPick(PickListener listener) : listener_(std::move(listener)) {}

  ~Win32WindowPick() override {
    stopping_.store(true);
    thread_.stop();
    picking.store(nullptr);
  }

  bool finished() const override { return finished_.load(); }

  // Empty once the hooks are set and the thread waits for their calls, else why not.
  std::string begin() {
    return thread_.start(
        [this] {
          picking.store(this);
          const HINSTANCE module = GetModuleHandleW(nullptr);
          mouseHook_ = SetWindowsHookExW(WH_MOUSE_LL, onMouse, module, 0);
          keyHook_ = SetWindowsHookExW(WH_KEYBOARD_LL, onKey, module, 0);
          if (mouseHook_ == nullptr) {
            const DWORD error = GetLastError();
            unhook();
            return "the mouse cannot be followed to pick a window (error " + std::to_string(error) +
                   ")";
          }
          return std::string();
        },
        [this] { tell(); });
  }

 private:
  // Called on the pick's thread, in its message loop, for every mouse event of the desktop:
  // nonzero takes the event from every window.
  static LRESULT CALLBACK onMouse(int code, WPARAM message, LPARAM data) {
    Win32WindowPick* pick = picking.load();
    if (code == HC_ACTION && pick != nullptr &&
        pick->mouse(message, *reinterpret_cast<const MSLLHOOKSTRUCT*>(data))) {
      return 1;
    }
    return CallNextHookEx(nullptr, code, message, data);
  }

  static LRESULT CALLBACK onKey(int code, WPARAM message, LPARAM data) {
    Win32WindowPick* pick = picking.load();
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    if (code == HC_ACTION && pick != nullptr && pick->ended_ == Ended::kNot &&
        key.vkCode == VK_ESCAPE && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)) {
      pick->end(Ended::kCancelled);
      return 1;
    }
    return CallNextHookEx(nullptr, code, message, data);
  }

  // A button's press and its release are taken, so that the window under it sees neither; a
  // release whose press came before the pick goes on to its window.
  bool mouse(WPARAM message, const MSLLHOOKSTRUCT& event) {
    if (ended_ != Ended::kNot) {
      return false;
    }
    switch (message) {
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        if (pressed_ == 0) {
          pressed_ = message;
          point_ = event.pt;
        }
        return true;
      case WM_LBUTTONUP:
        if (pressed_ != WM_LBUTTONDOWN) {
          return pressed_ != 0;
        }
        end(Ended::kTaken);
        return true;
      case WM_RBUTTONUP:
        if (pressed_ != WM_RBUTTONDOWN) {
          return pressed_ != 0;
        }
        end(Ended::kCancelled);
        return true;
      default:
        return false;
    }
  }

  void end(Ended how) {
    ended_ = how;
    PostQuitMessage(0);
  }

  void unhook() {
    for (HHOOK* hook : {&mouseHook_, &keyHook_}) {
      if (*hook != nullptr) {
        UnhookWindowsHookEx(*hook);
        *hook = nullptr;
      }
    }
    picking.store(nullptr);
  }

  // After the message loop, with the hooks gone.
  void tell() {
    unhook();
    // Finished before the listener hears of it, which may start the next pick at once.
    finished_.store(true);
    if (!stopping_.load() && ended_ != Ended::kNot) {
      PickedWindow picked;
      picked.kind = "program";
      picked.cancelled = ended_ == Ended::kCancelled;
      if (ended_ == Ended::kTaken) {
        const std::string program = programOfWindow(GetAncestor(WindowFromPoint(point_), GA_ROOT));
        if (!program.empty()) {
          picked.names.push_back(program);
        }
      }
      listener_(picked);
    }
  }

  const PickListener listener_;
  // Written and read on the pick's thread alone, but for the atomics.
  HHOOK mouseHook_ = nullptr;
  HHOOK keyHook_ = nullptr;
  WPARAM pressed_ = 0;
  POINT point_{0, 0};
  Ended ended_ = Ended::kNot;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  MessageThread thread_;
};

}  // namespace

std::unique_ptr<WindowPick> WindowPick::start(PickListener listener, std::string* error) {
  if (picking.load() != nullptr) {
    *error = "a window is being picked already";
    return nullptr;
  }
  auto pick = std::make_unique<Win32WindowPick>(std::move(listener));
  try {
    *error = pick->begin();
  } catch (const std::system_error& failure) {
    *error = std::string("cannot pick a window: ") + failure.what();
  }
  if (!error->empty()) {
    return nullptr;
  }
  return pick;
}

}  // namespace vorlap::win32
