#pragma once
// What the program holds down through XTest, on any of its display connections, and letting
// go of it when the usual release cannot run: the X connection was cut (xkill), or the
// program must end at once. The server keeps an XTest key down until it is released, after
// the client that pressed it has gone, and repeats it into whatever has the focus.

namespace vorlap::x11 {

// Called around each XTest event: a key or button before it goes down, after it went up, so
// that what is down is always noted. Lock-free, for any thread at any moment.
void noteKey(unsigned keycode, bool down);
void noteButton(unsigned button, bool down);
// The display the program types on (its DisplayString), for the release.
void noteDisplay(const char* name);

// Opens a fresh connection to `displayName` (null: the noted display), releases every key
// and button noted as down and closes it. True when nothing was down or the release was
// sent; false when no connection could be made. Safe while other threads are stuck in Xlib.
bool releaseHeldInput(const char* displayName = nullptr);

// Once the toolkit has opened its display (it sets Xlib's handler then): when any of the
// program's X connections is lost, what it holds is released through a fresh connection,
// the line "lost the X display connection (<reason>)" goes to standard error and the process
// ends with status 1. When the server itself is gone the release is not tried.
void watchForLostDisplay();

}  // namespace vorlap::x11
