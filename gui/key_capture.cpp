/*
 * Turns an FLTK key code into a press-table name in two steps: a code from 'a' to 'z' is used as
 * an index, and any other is looked for in a table from front to back. Both tables are constants
 * and no state is kept between calls. The names are string literals, so a returned pointer stays
 * valid for the life of the process and the caller frees nothing.
 */
#include "gui/key_capture.h"

#include <FL/Enumerations.H>

namespace vorlap {

namespace {

// One code and its name. The scan returns the first row whose code is equal, so a second row for
// the same code would never be reached.
struct FltkKey {
  int key;
  const char* name;
};

// Keys that FLTK reports by a code of its own, or by a character other than the name.
constexpr FltkKey kFltkKeys[] = {
    {'0', "digit0"},         {'1', "digit1"},
    {'2', "digit2"},         {'3', "digit3"},
    {'4', "digit4"},         {'5', "digit5"},
    {'6', "digit6"},         {'7', "digit7"},
    {'8', "digit8"},         {'9', "digit9"},
    {FL_F + 1, "f1"},        {FL_F + 2, "f2"},
    {FL_F + 3, "f3"},        {FL_F + 4, "f4"},
    {FL_F + 5, "f5"},        {FL_F + 6, "f6"},
    {FL_F + 7, "f7"},        {FL_F + 8, "f8"},
    {FL_F + 9, "f9"},        {FL_F + 10, "f10"},
    {FL_F + 11, "f11"},      {FL_F + 12, "f12"},
    {' ', "space"},          {FL_Enter, "enter"},
    {FL_Escape, "esc"},      {FL_Tab, "tab"},
    {FL_BackSpace, "bksp"},  {FL_Caps_Lock, "caps"},
    {FL_Shift_L, "lshift"},  {FL_Shift_R, "rshift"},
    {FL_Control_L, "lctrl"}, {FL_Control_R, "rctrl"},
    {FL_Alt_L, "lalt"},      {FL_Alt_R, "ralt"},
    {FL_Meta_L, "lwin"},     {FL_Meta_R, "rwin"},
    {FL_Up, "up"},           {FL_Down, "down"},
    {FL_Left, "left"},       {FL_Right, "right"},
    {FL_Home, "home"},       {FL_End, "end"},
    {FL_Page_Up, "pgup"},    {FL_Page_Down, "pgdn"},
    {FL_Insert, "ins"},      {FL_Delete, "del"},
    {FL_KP + '0', "kp0"},    {FL_KP + '1', "kp1"},
    {FL_KP + '2', "kp2"},    {FL_KP + '3', "kp3"},
    {FL_KP + '4', "kp4"},    {FL_KP + '5', "kp5"},
    {FL_KP + '6', "kp6"},    {FL_KP + '7', "kp7"},
    {FL_KP + '8', "kp8"},    {FL_KP + '9', "kp9"},
    {FL_KP + '+', "kp+"},    {FL_KP + '-', "kp-"},
    {FL_KP + '*', "kp*"},    {FL_KP + '/', "kp/"},
    {FL_KP + '.', "kp."},    {FL_KP_Enter, "kpent"},
    {FL_Num_Lock, "numlk"},  {'-', "minus"},
    {'=', "equal"},          {',', "comma"},
    {'.', "period"},         {'/', "slash"},
    {';', "semi"},           {'\'', "quote"},
    {'`', "grave"},          {'[', "lbrack"},
    {']', "rbrack"},         {'\\', "bslash"},
    {FL_Print, "prtsc"},     {FL_Scroll_Lock, "scrlk"},
    {FL_Menu, "menu"},
};

// The letters, by the letter: their names are the letters themselves.
constexpr const char* kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                    "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                    "s", "t", "u", "v", "w", "x", "y", "z"};

}  // namespace

// 'c' gives index 2 and so "c". '5' gives "digit5", while the keypad's FL_KP + '5' is a different
// code and gives "kp5". A capital 'C' is in neither table and gives nullptr. KeyEditor::captured
// dereferences keyValue's result for the name, so a name added here must be one keyValue knows.
const char* keyNameOfFltkKey(int fltkKey) {
  if (fltkKey >= 'a' && fltkKey <= 'z') {
    return kLetters[fltkKey - 'a'];
  }
  for (const FltkKey& key : kFltkKeys) {
    if (key.key == fltkKey) {
      return key.name;
    }
  }
  return nullptr;
}

}  // namespace vorlap
