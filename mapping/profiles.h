#pragma once
// Profiles: sets of configuration files for the program in front. A profile is a folder
// profiles/NAME/ in the user's configuration folder holding any of the four configuration
// files (those it lacks are the default's: today's files) and match.txt, the windows it is for:
// one window class a line (on Windows a program's file name, such as game.exe), "#" starting a
// comment. This file reads the folders; profile_follower.h chooses among them.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vorlap {

// The name that stands for the files outside profiles/, in the log and for --profile.
inline constexpr const char* kDefaultProfileName = "default";
inline constexpr const char* kMatchFile = "match.txt";
// Whether `name` is kDefaultProfileName, in any case.
bool isDefaultProfileName(const std::string& name);
// More folders than this are not read, so that a folder of thousands cannot hold up a start.
constexpr std::size_t kMaxProfiles = 64;
constexpr std::size_t kMaxProfileName = 64;
// Longer match.txt lines name no window class or program.
constexpr std::size_t kMaxMatchLine = 255;

// Empty when `name` can name a profile folder on every system, else why not: 1 to 64 bytes,
// not "default" (in any case), without a folder separator, a control character or one of
// < > : " | ? *, not beginning with a dot nor ending with a dot or a blank, and none of
// Windows's device names (CON, NUL, COM1, ...). Such a name stays inside the profiles folder.
std::string profileNameProblem(const std::string& name);

// A name for a profile made from a window's class: `windowClass` with what a name may not
// hold turned into "-" and cut to fit, or "profile" when nothing usable is left; the first of
// it, it-2, it-3 ... it-9999 that is not in `taken` (compared in any case), empty when all are.
std::string profileNameFor(const std::string& windowClass, const std::vector<std::string>& taken);

// The folder of the profiles in the user's configuration folder `userDirectory`; empty when
// that is.
std::string profilesFolder(const std::string& userDirectory);

// What match.txt names, and what the log says of it: "line 3 skipped: ..." with why.
struct MatchList {
  std::vector<std::string> names;
  std::vector<std::string> problems;
};

// The lines of a match.txt: everything from "#" on is a comment, blanks around a name are
// dropped, and an empty line names nothing. A line with a folder separator, a control
// character, or more than kMaxMatchLine bytes is skipped with its number and why.
MatchList parseMatchList(const std::string& text);

// `names` one after another with ", " between them, as the log and the setup window list a
// profile's windows.
std::string joinedNames(const std::vector<std::string>& names);

// Whether a window's names hold `name`, compared without regard to ASCII case.
bool namesMatch(const std::vector<std::string>& windowNames, const std::string& name);

// One profile as read from its folder.
struct ProfileFolder {
  std::string name;
  std::string path;
  MatchList match;
  // Why match.txt, which is there, could not be read; empty otherwise.
  std::string matchProblem;
};

// The folders of `folder` that are profiles, in the order of their names (ASCII case aside,
// then byte by byte): at most kMaxProfiles, each match.txt read through the small-file reader
// (a named pipe, a device or a huge file never holds it up). `skipped` receives a line for
// each entry that is not read, with why (an odd name, one too many); files beside the folders
// are passed over in silence. Nothing when the folder is not there.
std::vector<ProfileFolder> readProfileFolders(const std::string& folder,
                                              std::vector<std::string>* skipped);

}  // namespace vorlap
