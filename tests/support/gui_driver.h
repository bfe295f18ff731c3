#pragma once
// Test support for the in-process window: real pointer clicks through XTest on the window's
// display, and pumping FLTK's events until something shows.

#include <functional>
#include <string>

class Fl_Text_Buffer;
class Fl_Widget;

namespace vorlap::testing {

// Clicks the left button at the centre of `widget` of a shown window, then lets FLTK
// handle the press and release (the callback, if any, has run on return).
void click(Fl_Widget* widget);

// Clicks at a point of the screen.
void clickAt(int x, int y);

// Handles FLTK's pending events, including log text handed over by worker threads.
void pumpEvents();

// Pumps events until `done` holds or `timeoutMs` passes; returns `done()`.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// The whole text of a log buffer.
std::string logText(const Fl_Text_Buffer& buffer);

}  // namespace vorlap::testing
