#pragma once
// Writing a press-table file, as the setup window saves one: by key name, whole or not at all.

#include <string>

#include "mapping/press_tables.h"

namespace vorlap {

// The text of config_press1.txt (player 1) or config_press2.txt (player 2) holding `entries`:
// a "#" line saying what the file is, then for each entry a "#" line with its number and what
// it does, and a line with its value: the key's name, or the number where it has none (0 for
// the default key). The loader reads it back to the same 60 entries.
std::string pressFileText(int player, const PressEntries& entries);

// Replaces the file at `path` with that text, in one rename (file_replace.h), and first makes
// its folder for the user alone when it is missing; false with the reason in `error` when it
// could not, and the old file is then as it was. An empty `path` is the configuration folder
// of a user who has none (Configuration::pressFile).
bool savePressFile(const std::string& path, int player, const PressEntries& entries,
                   std::string* error);

}  // namespace vorlap
