#include "protocol/fltk_log_sink.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>

namespace vorlap {

void FltkLogSink::append(const char* text) {
  // FLTK's lock is recursive, so this is safe on the GUI thread as well.
  Fl::lock();
  buffer_->append(text);
  Fl::unlock();
  Fl::awake();
}

}  // namespace vorlap
