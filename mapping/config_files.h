#pragma once
// The configuration files: click positions, both press tables and the colour list, read at
// start and on "reload_config", and the colour append of the START + A capture.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mapping/press_tables.h"
#include "system/config_home.h"

namespace vorlap {

constexpr int kClickPositions = 20;
constexpr int kColourEntries = 50;

// Colours as config_color.txt stores them: red in bits 0 to 7, green 8 to 15, blue 16 to 23.
// Entries and count are single atomic words, read old or new while a reload rewrites them.
struct ColourList {
  std::atomic<std::int32_t> colours[kColourEntries] = {};
  std::atomic<std::int32_t> count{0};
};

struct Configuration {
  PressTables pressTables;
  ColourList colourList;

  // The files the program writes are the ones the last load read, or else the ones in the
  // user's configuration folder; never in the working directory unless read from there.
  // Empty before a load, and for a user without that folder.
  //
  // The config_color.txt the colour append writes to.
  std::string colourFile() const;
  void setColourFile(const std::string& path);
  // The config_press1.txt (player 1) or config_press2.txt (2) the setup window saves.
  std::string pressFile(int player) const;
  void setPressFile(int player, const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::string colourFile_;
  std::string pressFiles_[2];
};

// `path` as the log and the setup window name a file: absolute and normalised; as given when
// the working folder cannot be read.
std::string absolutePath(const std::string& path);

// The configuration loader: reads config_click.txt, config_press1.txt, config_press2.txt and
// config_color.txt, each from `directory` or, when it is not there, from `userDirectory`
// (nowhere else when that is empty), and appends its summary lines to the log. After each
// file's summary line come short lines saying which file was read, which of its lines were
// skipped and why, or why a file that is there could not be read; a file found nowhere adds
// none. The files written later (Configuration::colourFile, pressFile) are the ones read, or
// the ones in `userDirectory` where none was, even when its folder is not there yet. Click
// positions are read and counted; nothing else uses them. Runs on the GUI thread, or before
// any other thread.
void loadConfiguration(Configuration& configuration, const std::string& directory = ".",
                       const std::string& userDirectory = "");

// What loadProfileFiles read of a profile's folder, for the log.
struct ProfileFiles {
  // The files the folder holds, each with its count: "config_press1.txt (press1[12])".
  std::vector<std::string> read;
  // For each of them with something to say, the loader's lines after its summary line (the
  // file read, the lines skipped and why, or why it could not be read), without " - ".
  std::vector<std::string> problems;
};

// A profile's configuration: each of the four files that `folder` holds is read into
// `profile` by the loader's rules, as a table of its own (entries past the file's count are 0,
// not the default's); each file it lacks is the default's, copied from `defaults` with the
// file that is written for it. A file that is there but cannot be read is the profile's, as
// the loader takes it. Appends nothing to the log. Same threads as loadConfiguration.
ProfileFiles loadProfileFiles(Configuration& profile, const Configuration& defaults,
                              const std::string& folder);

// The press table of player 1 or 2 in the file at `path`, read by the loader's rules (entries
// past the file's count are 0); false, with `entries` as it was, when the file is not there
// or could not be read. Appends nothing to the log.
bool readPressFile(const std::string& path, int player, PressEntries& entries);

// The colour append: `colour` (0x00BBGGRR) as one "%x" line at the end of `path`, on a line
// of its own even when the file does not end with a line feed; the file and its folder are
// made when they are missing (file_replace.h), and an empty `path` is nowhere. Nothing is
// written when the file already holds that colour, already has the lines the loader reads,
// or has a byte 0xFF (or more than the loader reads) after which the loader reads nothing, so a
// held capture cannot fill the disk. False when the file could not be read or written (not a
// regular file, no access, a failed write); that is one line in the log, the same for every colour.
// Safe from any thread.
bool appendColour(const std::string& path, unsigned colour);

}  // namespace vorlap
