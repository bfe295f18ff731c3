#include "gui/window_icon.h"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <memory>
#include <vector>

#include "gui/window_icon_pixels.h"

namespace vorlap {

void setWindowIcon(Fl_Window* window) {
  if (window == nullptr) {
    return;
  }
  // The window keeps copies, so these images only live for the call.
  std::vector<std::unique_ptr<Fl_RGB_Image>> images;
  std::vector<const Fl_RGB_Image*> pointers;
  for (const window_icon::Image& image : window_icon::kImages) {
    images.push_back(std::make_unique<Fl_RGB_Image>(image.rgba, image.size, image.size, 4));
    pointers.push_back(images.back().get());
  }
  window->icons(pointers.data(), static_cast<int>(pointers.size()));
}

}  // namespace vorlap
