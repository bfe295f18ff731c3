#pragma once
// A QR code of a text (the phone page's paired address), drawn black on white with a quiet
// zone, as large as the widget allows in whole pixels a module.

#include <FL/Fl_Widget.H>

#include <string>
#include <vector>

namespace vorlap {

class QrCodeView : public Fl_Widget {
 public:
  QrCodeView(int x, int y, int w, int h);
  // False when the text cannot be encoded; the widget then draws nothing.
  bool setText(const std::string& text);
  int modules() const { return width_; }
  bool dark(int column, int row) const { return dark_[row * width_ + column] != 0; }

 protected:
  void draw() override;

 private:
  int width_ = 0;
  std::vector<unsigned char> dark_;
};

}  // namespace vorlap
