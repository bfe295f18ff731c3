#pragma once
// PhonePage: the phone page in VorlapWin's main window. Its panel at the window's right holds
// the "phone page" switch, the QR code of the page's address with the pairing code in it, and
// the code and the address as text; behind it are the page's server and the phones paired so
// far. The switch starts and stops the server while the program runs, and settings.txt
// remembers it. Made once by the control panel, kept for the life of the process; everything
// here runs on the GUI thread unless it says otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/program.h"
#include "gui/main_window.h"
#include "gui/wake_up.h"
#include "net/address_filter.h"
#include "web/paired_devices.h"
#include "web/program_pads.h"
#include "web/web_server.h"

class Fl_Widget;

namespace vorlap {

class QrCodeView;

class PhonePage {
 public:
  static constexpr std::uint16_t kDefaultPort = 2080;

  // Adds the QR code to the panel of `controls` (when this build draws QR codes) and wires the
  // switch; the server stays off. The players' starts and stops reach the server from here on.
  PhonePage(Program& program, const MainWindowControls& controls);
  PhonePage(const PhonePage&) = delete;
  PhonePage& operator=(const PhonePage&) = delete;

  // Where the page serves and whom (read at each start), and the user's configuration folder
  // that keeps the paired phones and the switch. Before begin().
  void configure(std::uint16_t port, std::function<net::AddressFilter()> senders,
                 const std::string& userDirectory);
  // Reads the paired phones, then turns the page on when `on`, as the switch would but without
  // remembering it.
  void begin(bool on);
  // The switch's action: the server started or stopped, and the switch remembered as it ends,
  // off when the server could not start.
  void turn(bool on);

  bool serving() const { return server_.serving(); }
  web::PairedDevices& devices() { return devices_; }

 private:
  static void switch_callback(Fl_Widget* widget, void* page);
  // Starts or stops the server; the switch and the panel show what is so.
  void serve(bool on);
  // The QR code and the text as the server is now.
  void showPairing();

  const MainWindowControls& controls_;
  web::ProgramPads pads_;
  web::WebServer server_;
  web::PairedDevices devices_;
  QrCodeView* qr_ = nullptr;
  std::uint16_t port_ = kDefaultPort;
  std::function<net::AddressFilter()> senders_;
  std::string userDirectory_;
  WakeUp codeChanged_{[this] { showPairing(); }};
};

}  // namespace vorlap
