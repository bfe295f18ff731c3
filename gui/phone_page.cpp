/*
 * Ties the window's phone page switch and panel to the web server behind them. A click goes
 * through turn() to serve(), which starts or stops the server only when its state differs and ends
 * in showPairing(), which fills the panel from the server's own state. A changed pairing code
 * reaches showPairing() through a posted wake-up. configure() has to come first, since begin(),
 * turn() and serve() read what it stores.
 */
#include "gui/phone_page.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Window.H>

#include <vector>

#include "log/event_log.h"
#include "mapping/settings_file.h"

#ifdef VORLAP_HAVE_QR
#include "gui/qr_code.h"
#endif

namespace vorlap {

PhonePage::PhonePage(Program& program, const MainWindowControls& controls)
    : controls_(controls), pads_(program), server_(pads_) {
#ifdef VORLAP_HAVE_QR
  // Ending the window's group makes its parent current, so the caller's group is saved here and
  // put back once the QR view has joined the window.
  Fl_Group* before = Fl_Group::current();
  controls.window->begin();
  qr_ = new QrCodeView(kPhoneQrX, kPhoneQrY, kPhoneQrSide, kPhoneQrSide);
  qr_->tooltip("scan with a phone's camera to play on it");
  qr_->hide();
  controls.window->end();
  Fl_Group::current(before);
#endif
  controls.phone_page->callback(switch_callback, this);
  // The server is told at once of each start and stop, and tells its pages.
  for (const int player : {1, 2}) {
    program.slot(player).engine().setRunNotice([this] { server_.stateChanged(); });
  }
  server_.setCodeChanged([this] { codeChanged_.post(); });
  // A forgotten phone's sockets are closed at once.
  devices_.addListener([this] { server_.stateChanged(); });
}

void PhonePage::configure(std::uint16_t port, std::function<net::AddressFilter()> senders,
                          const std::string& userDirectory) {
  port_ = port;
  senders_ = std::move(senders);
  userDirectory_ = userDirectory;
}

void PhonePage::begin(bool on) {
  std::vector<std::string> problems;
  if (!userDirectory_.empty()) {
    devices_.load(userDirectory_ + "/" + web::kPairedPhonesFile, &problems);
  }
  for (const std::string& problem : problems) {
    eventLog().append(("web: " + problem + "\n").c_str());
  }
  if (on) {
    serve(true);
  }
}

void PhonePage::turn(bool on) {
  serve(on);
  // A start that failed (its port held) leaves the page off, and the next start too.
  std::string error;
  if (!saveSetting(userDirectory_, kPhonePageSetting, server_.serving(), &error)) {
    eventLog().append(
        ("settings: the phone page's switch is not remembered: " + error + "\n").c_str());
  }
}

void PhonePage::serve(bool on) {
  if (on && !server_.serving()) {
    web::WebSettings settings;
    settings.port = std::to_string(port_);
    if (senders_) {
      settings.senders = senders_();
    }
    settings.devices = &devices_;
    server_.start(settings);
  } else if (!on && server_.serving()) {
    server_.stop();
    eventLog().append("web: the phone page is off\n");
  }
  // Runs even when nothing was started or stopped, so a failed start flips the switch back to off.
  showPairing();
}

void PhonePage::showPairing() {
  const bool serving = server_.serving();
  // Setting the value from code runs no callback, so this does not loop back into turn().
  controls_.phone_page->value(serving ? 1 : 0);
  if (serving) {
    // The joined text is a temporary, so FLTK must copy it; the constant below can be kept by
    // pointer.
    controls_.phone_caption->copy_label(
        ("pairing code " + server_.code() + "\n" + server_.pageAddress()).c_str());
  } else {
    controls_.phone_caption->label(kPhonePageOffText);
  }
#ifdef VORLAP_HAVE_QR
  if (serving && qr_->setText(server_.pairedAddress())) {
    qr_->show();
  } else {
    qr_->hide();
  }
#endif
  // The caption has no box of its own, so the window repaints the background under the old text.
  controls_.window->redraw();
}

void PhonePage::switch_callback(Fl_Widget* widget, void* page) {
  static_cast<PhonePage*>(page)->turn(static_cast<Fl_Check_Button*>(widget)->value() != 0);
}

}  // namespace vorlap
