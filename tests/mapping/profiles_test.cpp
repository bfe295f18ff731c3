// Profiles through the recording backend: which profile's keys a press types as the focus
// moves (X11 window classes and Windows program names), what a held key does across a switch,
// the files a profile lacks, what the log says of match.txt and of two profiles for one
// window, --profile, the remembered "follow the focused window", hostile folders and names,
// and the calls the setup window will make.

#include "mapping/profiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "mapping/profile_follower.h"
#include "mapping/settings_file.h"
#include "tests/mapping/mapping_fixture.h"
#include "tests/support/scratch_directory.h"

namespace vorlap::testing {
namespace {

namespace fs = std::filesystem;

// Player 1's default A and Up, and keys the profiles give A.
constexpr int kDefaultA = 0x2E;
constexpr int kDefaultUp = 0x11;
constexpr int kBetaA = 0x25;      // k
constexpr int kEmulatorA = 0x26;  // l
constexpr int kGameA = 0x32;      // m
constexpr int kTapZ = 0x2C;       // z

const Datagram kA = buttons(0x01);
const Datagram kUp = buttons(0x80);
const Datagram kNothing = buttons(0);

FocusedWindow windowOf(std::vector<std::string> names, const std::string& kind = "window class") {
  FocusedWindow window;
  window.names = std::move(names);
  window.kind = kind;
  return window;
}

FocusedWindow unknownWindow() {
  FocusedWindow window;
  window.unknown = "no window manager says";
  return window;
}

class ProfilesTest : public MappingTest {
 protected:
  // A file of the user's configuration folder, its folders made.
  void write(const std::string& name, const std::string& text) const {
    const fs::path path = fs::path(user.path()) / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string profilePath(const std::string& name) const {
    return user.path() + "/profiles/" + name;
  }

  // Three profiles, each giving A its own key for player 1.
  void writeProfiles() {
    write("profiles/beta/match.txt", "# the beta program\nbeta-app\n");
    write("profiles/beta/config_press1.txt", "0\n0\n0\n0\n0\n0\n0\nk\n");
    write("profiles/emulator/match.txt", "My-Emulator  # its class\n");
    write("profiles/emulator/config_press1.txt", "0\n0\n0\n0\n0\n0\n0\nl\n");
    write("profiles/game/match.txt", "game.exe\n");
    write("profiles/game/config_press1.txt", "0\n0\n0\n0\n0\n0\n0\nm\n");
  }

  void load() {
    loadConfiguration(configuration, directory.path(), user.path());
    follower.load(user.path());
  }

  // The key a press of A sends for player 1, after its release; nullopt for other output.
  std::optional<int> keyOfA() {
    recording.clear();
    receive(player1, kA, 1);
    receive(player1, kNothing, 1);
    const std::vector<std::string> keys = keysAndButtons();
    for (int key : {kDefaultA, kBetaA, kEmulatorA, kGameA}) {
      if (keys == std::vector<std::string>{keyDown(key), keyUp(key)}) {
        return key;
      }
    }
    ADD_FAILURE() << "A sent " << ::testing::PrintToString(keys);
    return std::nullopt;
  }

  ScratchDirectory directory{"vorlap-profiles-work"};
  ScratchDirectory user{"vorlap-profiles-user"};
  ProfileFollower follower{recording, configuration, assist, *player1, *player2};
};

TEST_F(ProfilesTest, APressTypesTheKeyOfTheProfileThatMatchesTheFocusedWindow) {
  writeProfiles();
  load();
  struct Step {
    const char* what;
    FocusedWindow focus;
    int key;
    // What the log says: the switch, if any.
    const char* line;
  };
  const Step steps[] = {
      {"instance of WM_CLASS", windowOf({"beta-app", "Beta"}), kBetaA,
       "profile: beta (window class \"beta-app\")\n"},
      {"another window", windowOf({"xterm", "XTerm"}), kDefaultA, "profile: default\n"},
      {"class part, in another case", windowOf({"emu", "my-emulator"}), kEmulatorA,
       "profile: emulator (window class \"my-emulator\")\n"},
      {"from one profile to the next", windowOf({"beta-app", "Beta"}), kBetaA,
       "profile: beta (window class \"beta-app\")\n"},
      {"no window has the focus", windowOf({}), kDefaultA, "profile: default\n"},
      {"a program's name on Windows", windowOf({"GAME.EXE"}, "program"), kGameA,
       "profile: game (program \"GAME.EXE\")\n"},
      {"the same profile again says nothing", windowOf({"game.exe"}, "program"), kGameA, ""},
      {"a name without its .exe is another program", windowOf({"game"}, "program"), kDefaultA,
       "profile: default\n"},
      {"only a part of a name", windowOf({"beta", "app"}), kDefaultA, ""},
      {"back to beta", windowOf({"beta-app"}), kBetaA,
       "profile: beta (window class \"beta-app\")\n"},
      {"the focus cannot be known", unknownWindow(), kDefaultA,
       "profiles cannot follow the focused window: no window manager says; --profile=NAME still "
       "chooses one\nprofile: default\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    log.clear();
    recording.setFocus(step.focus);
    EXPECT_EQ(log.text(), step.line);
    EXPECT_EQ(keyOfA(), step.key);
  }
}

TEST_F(ProfilesTest, AKeyHeldAcrossASwitchGoesUpOnceWithTheTapOfItsPress) {
  writeProfiles();
  // Entry 53 is tapped after a plain face button's release.
  std::string beta = "0\n0\n0\n0\n0\n0\n0\nk\n";
  for (int i = 8; i < 53; ++i) {
    beta += "0\n";
  }
  write("profiles/beta/config_press1.txt", beta + "z\n");
  load();
  recording.setFocus(windowOf({"beta-app"}));
  recording.clear();
  receive(player1, kA, 1);
  recording.setFocus(windowOf({"xterm"}));
  receive(player1, kNothing, 1);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(kBetaA), keyUp(kBetaA),
                                                        keyDown(kTapZ), keyUp(kTapZ)}));
  EXPECT_TRUE(recording.heldDown().empty());
  EXPECT_EQ(keyOfA(), kDefaultA);
}

// A profile made while another is in use comes first by name; the key held meanwhile still
// taps what its own profile's tables say at its release.
TEST_F(ProfilesTest, AProfileNewInTheListLeavesTheTablesOfTheOneInUseAlone) {
  std::string tapAfterA;
  for (int i = 0; i < 53; ++i) {
    tapAfterA += i == 7 ? "k\n" : "0\n";
  }
  write("profiles/beta/match.txt", "beta-app\n");
  write("profiles/beta/config_press1.txt", tapAfterA + "z\n");
  load();
  recording.setFocus(windowOf({"beta-app"}));
  recording.clear();
  receive(player1, kA, 1);
  write("profiles/alpha/match.txt", "alpha-app\n");
  write("profiles/alpha/config_press1.txt", tapAfterA + "m\n");
  load();
  receive(player1, kNothing, 1);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(kBetaA), keyUp(kBetaA),
                                                        keyDown(kTapZ), keyUp(kTapZ)}));
}

TEST_F(ProfilesTest, AFileTheProfileLacksIsTheDefaultsAndItsOwnFileStandsAlone) {
  // The default's files give player 2's A a key and player 1's Up one.
  write("config_press1.txt", "0x1A\n");
  write("config_press2.txt", "0\n0\n0\n0\n0\n0\n0\nq\n");
  write("config_color.txt", "ff\n");
  writeProfiles();
  load();
  recording.setFocus(windowOf({"beta-app"}));
  // Beta's own config_press1.txt sets A only: its Up is the built-in key, not the default
  // file's.
  recording.clear();
  receive(player1, kUp, 1);
  receive(player1, kNothing, 1);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(kDefaultUp), keyUp(kDefaultUp)}));
  // Beta has no config_press2.txt or config_color.txt: the default's are used and written.
  recording.clear();
  receive(player2, kA, 1);
  receive(player2, kNothing, 1);
  EXPECT_EQ(keysAndButtons(), (std::vector<std::string>{keyDown(0x10), keyUp(0x10)}));
  EXPECT_NE(log.text().find(" - beta: for \"beta-app\"; its own config_press1.txt (press1[8])\n"),
            std::string::npos)
      << log.text();
}

TEST_F(ProfilesTest, TheLogNamesTheFileAndLineOfABadMatchLineAndOfABadKey) {
  write("profiles/beta/match.txt", "beta-app\nC:\\Games\\beta.exe\n\x01odd\n");
  write("profiles/beta/config_press1.txt", "nokey\n");
  write("profiles/quiet/config_press2.txt", "a\n");
  load();
  const std::string match = profilePath("beta") + "/match.txt";
  const std::string text = log.text();
  EXPECT_NE(text.find("profiles in " + user.path() + "/profiles: beta, quiet\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" - " + match + " line 2 skipped: \"C:\\Games\\beta.exe\" has a folder"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" - " + match + " line 3 skipped: \"?odd\" has a control character"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" - from " + profilePath("beta") +
                      "/config_press1.txt\n - not a key name or number, read as 0: "
                      "config_press1.txt line 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" - quiet: no window classes in match.txt, chosen only with "
                      "--profile=quiet; its own config_press2.txt (press2[1])\n"),
            std::string::npos)
      << text;
}

TEST_F(ProfilesTest, TwoProfilesForOneWindowTheFirstByNameWinsAndTheLogSaysSoOnce) {
  writeProfiles();
  write("profiles/Alpha/match.txt", "beta-app\n");
  write("profiles/Alpha/config_press1.txt", "0\n0\n0\n0\n0\n0\n0\nl\n");
  load();
  for (int time = 0; time < 2; ++time) {
    recording.setFocus(windowOf({"beta-app"}));
    EXPECT_EQ(keyOfA(), kEmulatorA);
    recording.setFocus(windowOf({"xterm"}));
  }
  EXPECT_EQ(log.count("profiles Alpha, beta match window class \"beta-app\": Alpha is used, the "
                      "first by name\n"),
            1)
      << log.text();
}

TEST_F(ProfilesTest, TheProfileOfTheCommandLineStaysWhateverHasTheFocus) {
  writeProfiles();
  follower.pin("emulator");
  load();
  EXPECT_NE(log.text().find("profile: emulator (--profile)\n"), std::string::npos);
  recording.setFocus(windowOf({"beta-app"}));
  EXPECT_EQ(keyOfA(), kEmulatorA);
  // Pinned, the focus is not even followed.
  EXPECT_EQ(follower.current(), "emulator");

  follower.pin("nothing");
  load();
  EXPECT_NE(log.text().find("--profile=nothing: no such profile in " + user.path() +
                            "/profiles; the default is used\n"),
            std::string::npos);
  EXPECT_EQ(keyOfA(), kDefaultA);
}

TEST_F(ProfilesTest, FollowingTheFocusIsRememberedAndOffItIsTheDefault) {
  writeProfiles();
  load();
  recording.setFocus(windowOf({"beta-app"}));
  std::string error;
  ASSERT_TRUE(follower.setFollowFocus(false, &error)) << error;
  EXPECT_EQ(keyOfA(), kDefaultA);
  EXPECT_NE(user.read("settings.txt").find("follow the focused window: off\n"), std::string::npos);

  // The next start reads it back.
  Player player = makePlayer(1);
  ProfileFollower next{recording, configuration, assist, *player, *player2};
  next.load(user.path());
  EXPECT_FALSE(next.followsFocus());
  ASSERT_TRUE(follower.setFollowFocus(true, &error)) << error;
  EXPECT_EQ(keyOfA(), kBetaA);
  EXPECT_TRUE(readSettings(user.path(), nullptr).followFocus);
}

TEST_F(ProfilesTest, WithoutAFocusToReadTheLogSaysSoOnce) {
  writeProfiles();
  load();
  // No window manager tells the active window, twice, with a window in between.
  for (const FocusedWindow& focus : {unknownWindow(), windowOf({"beta-app"}), unknownWindow()}) {
    recording.setFocus(focus);
  }
  EXPECT_EQ(log.count("profiles cannot follow the focused window: no window manager says; "
                      "--profile=NAME still chooses one\n"),
            1)
      << log.text();
  EXPECT_EQ(keyOfA(), kDefaultA);

  // A backend with nothing to read says why.
  RecordingPlatform noFocus;
  noFocus.setFocusProblem("there is no focus to read without an X display");
  ProfileFollower follower2{noFocus, configuration, assist, *player1, *player2};
  follower2.load(user.path());
  EXPECT_EQ(log.count("profiles cannot follow the focused window: there is no focus to read "
                      "without an X display; --profile=NAME still chooses one\n"),
            1)
      << log.text();
}

TEST_F(ProfilesTest, HostileFoldersAreSkippedAndNeverWaitedOn) {
  writeProfiles();
  ASSERT_EQ(mkfifo((profilePath("beta") + "/config_press2.txt").c_str(), 0600), 0);
  fs::remove(profilePath("emulator") + "/match.txt");
  ASSERT_EQ(mkfifo((profilePath("emulator") + "/match.txt").c_str(), 0600), 0);
  write("profiles/huge/match.txt", std::string(70 * 1024, 'x'));
  write("profiles/a file", "not a folder");
  for (const char* odd : {".hidden", "default", "odd\nname", "CON"}) {
    fs::create_directories(profilePath(odd));
  }
  load();
  const std::string text = log.text();
  EXPECT_NE(text.find("profiles in " + user.path() + "/profiles: beta, emulator, game, huge\n"),
            std::string::npos)
      << text;
  for (const char* line :
       {" - skipped the folder \".hidden\": not a profile name (it begins with a dot)\n",
        " - skipped the folder \"default\": not a profile name (\"default\" stands for the files "
        "outside profiles/)\n",
        " - skipped the folder \"odd?name\": not a profile name (a control character in it)\n",
        " - skipped the folder \"CON\": not a profile name (a device name on Windows)\n",
        "/profiles/emulator/match.txt: a named pipe (FIFO), not a regular file\n",
        "/profiles/beta/config_press2.txt: a named pipe (FIFO), not a regular file\n",
        "/profiles/huge/match.txt line 1 skipped: longer than 255 bytes\n",
        "/profiles/huge/match.txt larger than 64 KB, nothing after that read\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST(ProfileNames, OnlyNamesThatStayInsideTheProfilesFolder) {
  for (const char* good : {"beta", "My Emulator", "émulateur", "game-1.2", "x"}) {
    EXPECT_EQ(profileNameProblem(good), "") << good;
  }
  for (const char* bad : {"", "..", ".", "../x", "a/b", "a\\b", "default", "Default", "x.", "x ",
                          "c:", "con", "nul.txt", "COM1", "lpt9.log", "a*b", "\t"}) {
    EXPECT_NE(profileNameProblem(bad), "") << bad;
  }
  EXPECT_NE(profileNameProblem(std::string(kMaxProfileName + 1, 'a')), "");
  EXPECT_EQ(profileNameProblem(std::string(kMaxProfileName, 'a')), "");

  struct Case {
    std::string windowClass;
    std::vector<std::string> taken;
    std::string name;
  };
  for (const Case& c :
       {Case{"my-emulator", {}, "my-emulator"},
        Case{"my-emulator", {"My-Emulator"}, "my-emulator-2"}, Case{"a/b:c", {}, "a-b-c"},
        Case{"..", {}, "profile"}, Case{"default", {}, "default-2"}, Case{"CON", {}, "CON-2"},
        Case{"con.txt", {}, "profile"}, Case{std::string(70, 'x'), {}, std::string(59, 'x')}}) {
    EXPECT_EQ(profileNameFor(c.windowClass, c.taken), c.name) << c.windowClass;
  }
}

TEST(MatchLists, CommentsBlanksAndLineEnds) {
  const MatchList list =
      parseMatchList("# for the emulator\n  my-emulator \r\nmpv # the player\n\n\tGame.exe\n" +
                     std::string(kMaxMatchLine + 1, 'y') + "\nlast");
  EXPECT_EQ(list.names, (std::vector<std::string>{"my-emulator", "mpv", "Game.exe", "last"}));
  EXPECT_EQ(list.problems, (std::vector<std::string>{"line 6 skipped: longer than 255 bytes"}));
  EXPECT_TRUE(namesMatch({"x", "GAME.exe"}, "game.EXE"));
  EXPECT_FALSE(namesMatch({"game.exe.bak"}, "game.exe"));
}

TEST_F(ProfilesTest, TheSetupWindowsCallsMakeListAndDeleteProfiles) {
  writeProfiles();
  load();
  std::string name;
  std::string error;
  ASSERT_TRUE(follower.createFromClass("my-emulator", &name, &error)) << error;
  EXPECT_EQ(name, "my-emulator");
  ASSERT_TRUE(follower.createFromClass("my-emulator", &name, &error)) << error;
  EXPECT_EQ(name, "my-emulator-2");
  EXPECT_FALSE(follower.createFromClass("two\nlines", &name, &error));
  EXPECT_FALSE(follower.createFromClass("C:\\x\\game.exe", &name, &error));

  std::vector<std::string> listed;
  for (const ProfileSummary& profile : follower.profiles()) {
    listed.push_back(profile.name + "=" + ::testing::PrintToString(profile.windowClasses));
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{"beta={ \"beta-app\" }", "emulator={ \"My-Emulator\" }",
                                      "game={ \"game.exe\" }", "my-emulator={ \"my-emulator\" }",
                                      "my-emulator-2={ \"my-emulator\" }"}));
  // "emulator" comes first by name of the three that match that window.
  recording.setFocus(windowOf({"my-emulator"}));
  EXPECT_EQ(follower.current(), "emulator");

  // The setup window's unsaved keys kept for it go with it.
  write("profiles/my-emulator-2/config_press2.txt.unsaved", "f5\n");
  ASSERT_TRUE(follower.remove("my-emulator-2", &error)) << error;
  EXPECT_FALSE(fs::exists(profilePath("my-emulator-2")));
  // A name that is no profile read reaches nothing, inside the folder or out of it.
  write("keep/config_press1.txt", "1\n");
  for (const char* outside : {"../keep", "..", "nothing"}) {
    EXPECT_FALSE(follower.remove(outside, &error)) << outside;
  }
  EXPECT_TRUE(fs::exists(user.path() + "/keep/config_press1.txt"));
  // Files of the user's own in the folder stay, and so does the folder.
  write("profiles/beta/notes.txt", "mine\n");
  EXPECT_FALSE(follower.remove("beta", &error));
  EXPECT_NE(error.find("it holds files of its own"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(profilePath("beta") + "/notes.txt"));
  EXPECT_FALSE(fs::exists(profilePath("beta") + "/match.txt"));
}

}  // namespace
}  // namespace vorlap::testing
