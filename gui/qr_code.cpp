/*
 * Encodes a text with libqrencode into one byte per module and paints the modules as centred black
 * squares. setText replaces the grid and requests a redraw, and draw reads it when FLTK paints. A
 * width_ of 0 stands for no code.
 */
#include "gui/qr_code.h"

#include <FL/fl_draw.H>
#include <qrencode.h>

#include <algorithm>

namespace vorlap {

namespace {

// Modules of white around the code, as readers expect.
constexpr int kQuietZone = 2;

}  // namespace

QrCodeView::QrCodeView(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

bool QrCodeView::setText(const std::string& text) {
  width_ = 0;
  dark_.clear();
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (code == nullptr) {
    return false;
  }
  width_ = code->width;
  dark_.resize(static_cast<std::size_t>(width_) * width_);
  for (std::size_t i = 0; i < dark_.size(); ++i) {
    // libqrencode keeps a module's colour in bit 0, 1 for black; the other bits describe its role.
    dark_[i] = code->data[i] & 1;
  }
  QRcode_free(code);
  redraw();
  return true;
}

void QrCodeView::draw() {
  fl_color(FL_WHITE);
  fl_rectf(x(), y(), w(), h());
  if (width_ == 0) {
    return;
  }
  const int side = width_ + 2 * kQuietZone;
  // For 29 modules in 200 x 200 pixels, side is 33, scale 6 and the first module starts 1 + 12 =
  // 13 pixels in.
  const int scale = std::max(1, std::min(w(), h()) / side);
  const int left = x() + (w() - side * scale) / 2 + kQuietZone * scale;
  const int top = y() + (h() - side * scale) / 2 + kQuietZone * scale;
  fl_color(FL_BLACK);
  for (int row = 0; row < width_; ++row) {
    for (int column = 0; column < width_; ++column) {
      if (dark(column, row)) {
        fl_rectf(left + column * scale, top + row * scale, scale, scale);
      }
    }
  }
}

}  // namespace vorlap
