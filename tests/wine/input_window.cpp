// vorlap_input_window.exe: a window of our own that the end-to-end tests of VorlapWin.exe type
// into under Wine. It reports on standard error, one line each, what it receives:
//   key down 0x1e / key up 0xe048     WM_KEYDOWN and WM_KEYUP (and their Alt forms) by scan
//                                     code, 0xE0 before an extended key's
//   button left down / button right up
//   move X Y                          the cursor, in screen coordinates
//   raw key down 0x1e / raw key up    the keyboard's raw input, which it receives whichever
//                                     window has the focus
// and answers commands read from standard input, one a line:
//   front            raises it and gives it the focus: "front yes" or "front no"
//   foreground       whether it is the foreground window: "foreground yes" or "... no"
//   cursor           "cursor X Y"
//   client TITLE     the client area of the top-level window TITLE in screen coordinates:
//                    "client X Y WIDTH HEIGHT", or "client none"
//   closebox TITLE   a screen point of that window's close box: "closebox X Y", or
//                    "closebox none"
//   endsession TITLE what Windows sends each top-level window when the user logs off:
//                    WM_QUERYENDSESSION, then WM_ENDSESSION; "endsession sent", or
//                    "endsession none"
//   appdata          "appdata PATH", the folder %APPDATA% names
// It starts with "ready" once it is the foreground window, and ends at the end of its input.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "tests/wine/test_window.h"

namespace {

using vorlap::wintest::ReceivedMessage;
using vorlap::wintest::TestWindow;

constexpr UINT kCommand = WM_APP + 1;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void report(const ReceivedMessage& received) {
  const auto bits = static_cast<unsigned long>(received.lParam);
  switch (received.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool down = received.message == WM_KEYDOWN || received.message == WM_SYSKEYDOWN;
      const unsigned code = ((bits >> 16) & 0xFF) | (((bits >> 24) & 1) != 0 ? 0xE000 : 0);
      char text[32];
      std::snprintf(text, sizeof text, "key %s 0x%x", down ? "down" : "up", code);
      say(text);
      break;
    }
    case WM_LBUTTONDOWN:
      say("button left down");
      break;
    case WM_LBUTTONUP:
      say("button left up");
      break;
    case WM_RBUTTONDOWN:
      say("button right down");
      break;
    case WM_RBUTTONUP:
      say("button right up");
      break;
    case WM_MBUTTONDOWN:
      say("button middle down");
      break;
    case WM_MBUTTONUP:
      say("button middle up");
      break;
    case WM_INPUT: {
      RAWINPUT input;
      UINT size = sizeof input;
      if (GetRawInputData(reinterpret_cast<HRAWINPUT>(received.lParam), RID_INPUT, &input, &size,
                          sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
          input.header.dwType == RIM_TYPEKEYBOARD) {
        const RAWKEYBOARD& key = input.data.keyboard;
        const unsigned code = key.MakeCode | ((key.Flags & RI_KEY_E0) != 0 ? 0xE000 : 0);
        char text[40];
        std::snprintf(text, sizeof text, "raw key %s 0x%x",
                      (key.Flags & RI_KEY_BREAK) != 0 ? "up" : "down", code);
        say(text);
      }
      break;
    }
    case WM_MOUSEMOVE: {
      POINT point;
      GetCursorPos(&point);
      say("move " + std::to_string(point.x) + " " + std::to_string(point.y));
      break;
    }
    default:
      break;
  }
}

// The close box found as the window's own hit test finds it, along its caption from the right.
std::string closeBox(HWND window) {
  RECT frame;
  GetWindowRect(window, &frame);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  for (int y = frame.top; y < origin.y; ++y) {
    for (int x = frame.right - 1; x > frame.left; --x) {
      const LPARAM point = MAKELPARAM(x, y);
      if (SendMessageA(window, WM_NCHITTEST, 0, point) == HTCLOSE) {
        return "closebox " + std::to_string(x - 2) + " " + std::to_string(y + 2);
      }
    }
  }
  return "closebox none";
}

void run(TestWindow& window, const std::string& command) {
  const std::size_t space = command.find(' ');
  const std::string verb = command.substr(0, space);
  const std::string title = space == std::string::npos ? "" : command.substr(space + 1);
  if (verb == "front") {
    say(window.bringToFront() ? "front yes" : "front no");
  } else if (verb == "foreground") {
    say(GetForegroundWindow() == window.handle() ? "foreground yes" : "foreground no");
  } else if (verb == "cursor") {
    POINT point;
    GetCursorPos(&point);
    say("cursor " + std::to_string(point.x) + " " + std::to_string(point.y));
  } else if (verb == "appdata") {
    const char* folder = std::getenv("APPDATA");
    say(std::string("appdata ") + (folder != nullptr ? folder : ""));
  } else if (verb == "client" || verb == "closebox" || verb == "endsession") {
    HWND found = FindWindowA(nullptr, title.c_str());
    if (found == nullptr) {
      say(verb + " none");
    } else if (verb == "closebox") {
      say(closeBox(found));
    } else if (verb == "endsession") {
      // Windows ends the process of a window that answered WM_ENDSESSION; the window's own
      // end is what is looked at, so the answers do not matter.
      DWORD_PTR answer = 0;
      SendMessageTimeoutA(found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                          &answer);
      say("endsession sent");
      SendMessageTimeoutA(found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                          &answer);
    } else {
      RECT client;
      GetClientRect(found, &client);
      POINT origin{0, 0};
      ClientToScreen(found, &origin);
      say("client " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
          std::to_string(client.right) + " " + std::to_string(client.bottom));
    }
  } else {
    say("unknown command " + command);
  }
}

}  // namespace

int main() {
  // Lines end in a line feed alone, as the other side reads them.
  _setmode(_fileno(stderr), _O_BINARY);
  // Left of and above where VorlapWin places its window (the work area's bottom right).
  TestWindow window(0, 0, 600, 500);
  window.setListener(report);
  RAWINPUTDEVICE keyboard{0x01, 0x06, RIDEV_INPUTSINK, window.handle()};
  if (!RegisterRawInputDevices(&keyboard, 1, sizeof keyboard)) {
    say("no raw input");
  }
  if (!window.bringToFront()) {
    say("not in front");
  }
  say("ready");
  const DWORD thread = GetCurrentThreadId();
  std::thread reader([thread] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      PostThreadMessageA(thread, kCommand, 0, reinterpret_cast<LPARAM>(new std::string(line)));
    }
    PostThreadMessageA(thread, WM_QUIT, 0, 0);
  });
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kCommand) {
      auto* command = reinterpret_cast<std::string*>(message.lParam);
      run(window, *command);
      delete command;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  reader.join();
  return 0;
}
