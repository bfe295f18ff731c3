// Desktops without a notification area: no icon, no balloons, no hiding to the tray.
#include "gui/tray_icon.h"

namespace vorlap {

void trayIconAdd(void*) {}
void trayIconRemove() {}
void trayConnectionNotice(const char*) {}
int system_event_handler(int) {
  return 0;
}

}  // namespace vorlap
