#pragma once
// The key that an FLTK key event names, as the press tables name it. FLTK reports keys by
// their unshifted symbol, so a key is found by the symbol it carries on a US keyboard.

namespace vorlap {

// The key name (key_names.h) of FLTK key `fltkKey` (Fl::event_key()); nullptr for a key the
// press tables have no name for.
const char* keyNameOfFltkKey(int fltkKey);

}  // namespace vorlap
