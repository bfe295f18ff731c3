/*
 * Builds the text of a player's press table and saves it: the folder is made first, then the file
 * is replaced whole. Each step that fails ends the save with its reason in the caller's error
 * string.
 */
#include "mapping/press_file.h"

#include "mapping/config_files.h"
#include "mapping/file_replace.h"
#include "mapping/key_names.h"
#include "mapping/routing.h"

namespace vorlap {

std::string pressFileText(int player, const PressEntries& entries) {
  // Any player other than 2 is labelled 1.
  const std::string number = std::to_string(player == 2 ? 2 : 1);
  std::string text = "# config_press" + number + ".txt: the keys of VorlapWin's player " + number +
                     ", saved by its setup window\n" +
                     "# One entry a line: a key name, a number (0x for hexadecimal) or 0 for the "
                     "default key; lines starting with # are skipped.\n";
  for (int index = 0; index < kPressEntries; ++index) {
    // A loaded value came from a line of at most six characters, so its decimal form fits one
    // too.
    const char* name = keyName(entries[index]);
    text += "# " + std::to_string(index) + " " + pressEntryMeaning(index) + "\n" +
            (name != nullptr ? std::string(name) : std::to_string(entries[index])) + "\n";
  }
  return text;
}

bool savePressFile(const std::string& path, int player, const PressEntries& entries,
                   std::string* error) {
  // Checked first, because an empty path would pass makeFolderOf and leave replaceFile creating
  // its temporary file in the working directory.
  if (path.empty()) {
    *error = noConfigFolder();
    return false;
  }
  const std::string folderProblem = makeFolderOf(path);
  if (!folderProblem.empty()) {
    *error = folderProblem;
    return false;
  }
  // With the default access, an existing file's permissions carry over to the new one.
  return replaceFile(path, pressFileText(player, entries), error);
}

}  // namespace vorlap
