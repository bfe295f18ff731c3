// The window icon as a window manager sees it: _NET_WM_ICON of a window shown with it, and
// the pixels compiled into the programs against the committed renderings of the drawing.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None among them) would break its headers.
#include <FL/Fl.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gui/window_icon.h"
#include "gui/window_icon_pixels.h"
#include "tests/support/private_x_server.h"
#include "tests/support/x_windows.h"

namespace {

using vorlap::window_icon::Image;
using vorlap::window_icon::kImages;

// One image of _NET_WM_ICON per width: width, height, then ARGB pixels, one CARDINAL each.
using IconProperty = std::map<unsigned long, std::vector<unsigned long>>;

IconProperty readIconProperty(Display* display, Window window) {
  IconProperty images;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
  if (XGetWindowProperty(display, window, property, 0, LONG_MAX, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success ||
      data == nullptr) {
    return images;
  }
  // Format 32 comes as longs, whatever their width.
  const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
  unsigned long at = 0;
  while (at + 2 <= count) {
    const unsigned long width = values[at];
    const unsigned long pixels = width * values[at + 1];
    if (at + 2 + pixels > count) {
      break;
    }
    // The protocol carries 32 bits a value; Xlib may sign-extend them into its longs.
    std::vector<unsigned long>& image = images[width];
    for (unsigned long i = 0; i < pixels; ++i) {
      image.push_back(values[at + 2 + i] & 0xffffffffUL);
    }
    at += 2 + pixels;
  }
  XFree(data);
  return images;
}

std::vector<unsigned long> argbOf(const Image& image) {
  std::vector<unsigned long> pixels;
  for (int i = 0; i < image.size * image.size; ++i) {
    const unsigned char* rgba = image.rgba + 4 * i;
    pixels.push_back(static_cast<unsigned long>(rgba[3]) << 24 |
                     static_cast<unsigned long>(rgba[0]) << 16 |
                     static_cast<unsigned long>(rgba[1]) << 8 | rgba[2]);
  }
  return pixels;
}

TEST(WindowIconTest, ShownWindowOffersEveryCompiledSize) {
  vorlap::testing::PrivateXServer server;
  ASSERT_TRUE(server.running()) << server.problem();
  server.makeDefault();
  vorlap::setWindowIcon(nullptr);

  Fl_Window window(160, 90, "window icon test");
  window.xclass(vorlap::kVorlapWinWindowClass);
  vorlap::setWindowIcon(&window);
  window.show();
  Fl::flush();

  Display* display = XOpenDisplay(server.displayName().c_str());
  ASSERT_NE(display, nullptr);
  const auto shown =
      vorlap::testing::waitForWindow(display, "window icon test", std::chrono::seconds(10));
  ASSERT_TRUE(shown.has_value());
  const IconProperty icon = readIconProperty(display, shown->window);
  ASSERT_EQ(icon.size(), std::size(kImages));
  for (const Image& image : kImages) {
    SCOPED_TRACE(std::to_string(image.size) + " px");
    const auto found = icon.find(static_cast<unsigned long>(image.size));
    ASSERT_NE(found, icon.end());
    const std::vector<unsigned long> expected = argbOf(image);
    ASSERT_EQ(found->second.size(), expected.size());
    int wrong = 0;
    std::size_t first = 0;
    for (std::size_t i = expected.size(); i-- > 0;) {
      if (found->second[i] != expected[i]) {
        ++wrong;
        first = i;
      }
    }
    EXPECT_EQ(wrong, 0) << "first at pixel " << first << ": " << std::hex << found->second[first]
                        << " instead of " << expected[first];
  }

  // The instance part of WM_CLASS is what a launcher compares with StartupWMClass.
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(display, shown->window, &hint));
  EXPECT_STREQ(hint.res_name, vorlap::kVorlapWinWindowClass);
  XFree(hint.res_name);
  XFree(hint.res_class);
  XCloseDisplay(display);
}

TEST(WindowIconTest, CompiledPixelsAreTheCommittedRenderings) {
  for (const Image& image : kImages) {
    SCOPED_TRACE(std::to_string(image.size) + " px");
    const std::string path =
        std::string(VORLAP_DESKTOP_DIR) + "/icons/vorlap-" + std::to_string(image.size) + ".png";
    Fl_PNG_Image png(path.c_str());
    ASSERT_EQ(png.fail(), 0) << path;
    ASSERT_EQ(png.w(), image.size);
    ASSERT_EQ(png.h(), image.size);
    ASSERT_EQ(png.d(), 4);
    EXPECT_EQ(std::memcmp(
                  png.data()[0], image.rgba,
                  static_cast<std::size_t>(image.size) * static_cast<std::size_t>(image.size) * 4),
              0);
  }
}

}  // namespace
