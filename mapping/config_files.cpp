// The four configuration files: click positions, both press tables and the colour list, and
// the colour append of the START + A capture.

#include "mapping/config_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "log/event_log.h"
#include "mapping/file_replace.h"
#include "mapping/press_value.h"
#include "system/small_file.h"

namespace vorlap {

namespace {

constexpr const char* kClickFile = "config_click.txt";
constexpr const char* kPress1File = "config_press1.txt";
constexpr const char* kPress2File = "config_press2.txt";
constexpr const char* kColourFile = "config_color.txt";

// Characters of a line that are kept; later ones are dropped.
constexpr int kLineKept = 40;
// Press and colour lines take part only with 1 to 6 characters.
constexpr int kShortLine = 6;

// The bytes of one configuration file as the line rules see them: the data ends at the end
// of what was read, at a byte 0xFF or at a read error, and a carriage return directly before
// a line feed, or before the end of the data, belongs to the line end.
class ConfigFile {
 public:
  // Reads `path`; false when there is no such file. A file that is there counts as there even
  // when it was skipped or could not be read, with the reason.
  bool open(const std::string& path) {
    SmallFile file = readSmallFile(path);
    if (file.state == SmallFile::State::kMissing) {
      return false;
    }
    path_ = path;
    state_ = file.state;
    why_ = std::move(file.why);
    cutAtLimit_ = file.cut;
    bytes_ = std::move(file.bytes);
    return true;
  }

  bool isOpen() const { return !path_.empty() && state_ != SmallFile::State::kSkipped; }
  // The file read, or the one there that was not; empty before.
  const std::string& path() const { return path_; }
  SmallFile::State state() const { return state_; }
  // Why the file was skipped or could not be read.
  const std::string& why() const { return why_; }
  // The data ended at a byte 0xFF before the end of the file.
  bool cutShort() const { return cutShort_; }
  // The file is larger than what is read of it.
  bool cutAtLimit() const { return cutAtLimit_; }
  // Whether a line appended at the end starts a line of its own.
  bool endsWithLineFeed() const { return bytes_.empty() || bytes_.back() == '\n'; }

  // The next character, '\n' for a line end, or -1 once the data has ended.
  int next() {
    const int c = read();
    if (c != '\r') {
      return c;
    }
    const int following = read();
    if (following == '\n' || following < 0) {
      return '\n';
    }
    pending_ = following;
    return c;
  }

 private:
  int read() {
    if (pending_ >= 0) {
      const int c = pending_;
      pending_ = -1;
      return c;
    }
    if (ended_ || position_ == bytes_.size()) {
      return -1;
    }
    const int c = static_cast<unsigned char>(bytes_[position_++]);
    if (c == 0xFF) {
      ended_ = true;
      cutShort_ = true;
      return -1;
    }
    return c;
  }

  std::string path_;
  SmallFile::State state_ = SmallFile::State::kMissing;
  std::string why_;
  std::string bytes_;
  std::size_t position_ = 0;
  int pending_ = -1;
  bool ended_ = false;
  bool cutShort_ = false;
  bool cutAtLimit_ = false;
};

// One line as stored: its first 40 characters.
class Line {
 public:
  void add(int c) {
    started_ = true;
    if (length_ < kLineKept) {
      text_[length_++] = static_cast<char>(c);
      text_[length_] = '\0';
    }
  }
  // After a comma: empties the stored text, and the line goes on.
  void nextPart() {
    length_ = 0;
    text_[0] = '\0';
    started_ = true;
  }
  void clear() {
    nextPart();
    started_ = false;
  }
  // Whether any character (a comma included) came since the last line end.
  bool started() const { return started_; }
  int length() const { return length_; }
  char first() const { return text_[0]; }
  std::string_view text() const { return {text_, static_cast<std::size_t>(length_)}; }

  // strtol of the stored text, saturated to 32 bits as on the platform the files come from.
  std::int32_t value(int base) const {
    const long converted = std::strtol(text_, nullptr, base);
    if (converted > std::numeric_limits<std::int32_t>::max()) {
      return std::numeric_limits<std::int32_t>::max();
    }
    if (converted < std::numeric_limits<std::int32_t>::min()) {
      return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(converted);
  }
  // Whether strtol finds any digit in the stored text; without one the value is 0.
  bool isNumber(int base) const {
    char* end = nullptr;
    std::strtol(text_, &end, base);
    return end != text_;
  }

 private:
  char text_[kLineKept + 1] = {};
  int length_ = 0;
  bool started_ = false;
};

// Line numbers for one log line: the first few, then how many more.
class LineNumbers {
 public:
  void add(int line) {
    if (shown_.size() < kShown) {
      shown_.push_back(line);
    } else {
      ++more_;
    }
  }
  bool empty() const { return shown_.empty(); }
  // "line 3", or "lines 3, 7, 9 (+4 more)".
  std::string text() const {
    std::string text = shown_.size() == 1 ? "line " : "lines ";
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      text += (i == 0 ? "" : ", ") + std::to_string(shown_[i]);
    }
    if (more_ > 0) {
      text += " (+" + std::to_string(more_) + " more)";
    }
    return text;
  }

 private:
  // Enough to find the lines; a file of bad lines must not flood the log, which is never
  // trimmed.
  static constexpr std::size_t kShown = 5;
  std::vector<int> shown_;
  int more_ = 0;
};

// What the log says of one file besides its count.
struct FileReport {
  LineNumbers tooLong;
  LineNumbers notNumber;
  // What the lines in notNumber are not.
  const char* notNumberWords = "not a number";
  // The first line not read because the table was full, 0 when reading did not stop so.
  int pastLimitFrom = 0;
  // The line in which a byte 0xFF ended the data, 0 when none did.
  int cutInLine = 0;
};

// After a full table: whether anything that is not read follows.
void noteRest(ConfigFile& file, FileReport& report, int nextLine) {
  if (file.next() >= 0) {
    report.pastLimitFrom = nextLine;
  } else if (file.cutShort()) {
    report.cutInLine = nextLine;
  }
}

// Calls `take` with every line and its number from 1, the last one also without its line
// feed; reading stops once `take` returns false. Notes in `report` where the data ended
// early.
template <typename Take>
void forEachLine(ConfigFile& file, FileReport& report, Take take) {
  Line line;
  for (int number = 1;; ++number) {
    int c = file.next();
    while (c >= 0 && c != '\n') {
      line.add(c);
      c = file.next();
    }
    if (c < 0) {
      if (line.started()) {
        take(line, number);
      }
      if (file.cutShort()) {
        report.cutInLine = number;
      }
      return;
    }
    if (!take(line, number)) {
      noteRest(file, report, number + 1);
      return;
    }
    line.clear();
  }
}

// A file's summary line: its count between the texts the loader's format puts around it.
void appendSummary(const char* before, int count, const char* after) {
  eventLog().append((before + std::to_string(count) + after).c_str());
}

// What the log says of a file besides its count: where it was read (unless `sayRead` is
// false), or why it could not be, then which lines were skipped or read as 0, each naming the
// file by `name` and its lines so that it can be read alone.
std::vector<std::string> detailLines(const ConfigFile& file, const FileReport& report,
                                     const char* entries, const std::string& shownName,
                                     bool sayRead) {
  std::vector<std::string> lines;
  const std::string path = absolutePath(file.path());
  const std::string name = shownName + " ";
  switch (file.state()) {
    case SmallFile::State::kSkipped:
      lines.push_back("skipped " + path + ": " + file.why());
      break;
    case SmallFile::State::kFailed:
      lines.push_back("cannot read " + path + ": " + file.why());
      break;
    default:
      if (sayRead) {
        lines.push_back("from " + path);
      }
      break;
  }
  if (file.cutAtLimit()) {
    lines.push_back("larger than " + std::to_string(kSmallFileLimit / 1024) +
                    " KB, nothing after that read");
  }
  if (!report.tooLong.empty()) {
    lines.push_back("too long, skipped: " + name + report.tooLong.text());
  }
  if (!report.notNumber.empty()) {
    lines.push_back(std::string(report.notNumberWords) + ", read as 0: " + name +
                    report.notNumber.text());
  }
  if (report.pastLimitFrom > 0) {
    lines.push_back("past " + std::string(entries) + ", not read: lines from " +
                    std::to_string(report.pastLimitFrom));
  }
  if (report.cutInLine > 0) {
    lines.push_back("byte 0xFF in line " + std::to_string(report.cutInLine) +
                    ", nothing after it read");
  }
  return lines;
}

// The lines after a summary line. `afterLineEnd` tells whether the summary line ended with
// its line feed; the one that does not gets lines in the same form, each line feed first.
void appendDetails(const ConfigFile& file, const FileReport& report, const char* entries,
                   bool afterLineEnd) {
  if (file.path().empty()) {
    return;
  }
  const std::string name = std::filesystem::path(file.path()).filename().string();
  for (const std::string& line : detailLines(file, report, entries, name, true)) {
    eventLog().append((afterLineEnd ? " - " + line + "\n" : "\n - " + line).c_str());
  }
}

// Positions are parsed by the line rules and counted; nothing reads their values.
int loadClickPositions(ConfigFile& file, FileReport& report) {
  int count = 0;
  int number = 1;
  // A comma ends the x part of the current position and a line end its y part, so a line
  // without a comma counts too.
  Line part;
  bool numbers = true;
  const auto endPart = [&] { numbers = numbers && part.isNumber(10); };
  const auto endPosition = [&] {
    endPart();
    if (!numbers) {
      report.notNumber.add(number);
    }
    numbers = true;
    ++count;
  };
  for (;;) {
    if (count == kClickPositions) {
      noteRest(file, report, number);
      break;
    }
    const int c = file.next();
    if (c < 0) {
      if (part.started()) {
        endPosition();
      }
      if (file.cutShort()) {
        report.cutInLine = number;
      }
      break;
    }
    if (c == ',') {
      endPart();
      part.nextPart();
    } else if (c == '\n') {
      endPosition();
      part.clear();
      ++number;
    } else {
      part.add(c);
    }
  }
  return count;
}

bool takesPart(const Line& line) {
  return line.length() >= 1 && line.length() <= kShortLine;
}

int loadPressTable(ConfigFile& file, FileReport& report, PressTables& tables, int player) {
  int count = 0;
  report.notNumberWords = "not a key name or number";
  forEachLine(file, report, [&](const Line& line, int number) {
    if (line.first() == '#' || line.length() == 0) {
      return true;
    }
    if (!takesPart(line)) {
      report.tooLong.add(number);
      return true;
    }
    const std::optional<std::int32_t> value = pressValue(line.text());
    if (!value) {
      report.notNumber.add(number);
    }
    tables.set(player, count, value.value_or(0));
    ++count;
    return count < kPressEntries;
  });
  return count;
}

int loadColours(ConfigFile& file, FileReport& report, ColourList& list) {
  int count = 0;
  // Every line uses up an entry; only a short one sets it.
  forEachLine(file, report, [&](const Line& line, int number) {
    if (takesPart(line)) {
      if (!line.isNumber(16)) {
        report.notNumber.add(number);
      }
      list.colours[count].store(line.value(16));
    } else if (line.length() > kShortLine) {
      report.tooLong.add(number);
    }
    ++count;
    return count < kColourEntries;
  });
  return count;
}

// Opens `name` in the first of the folders that has it; an empty folder is skipped. A file
// that is there but does not open stays the one meant, since reading another folder's
// instead would be a surprise.
void openFirst(ConfigFile& file, const char* name, const std::string& directory,
               const std::string& userDirectory) {
  for (const std::string* folder : {&directory, &userDirectory}) {
    if (!folder->empty() && file.open(*folder + "/" + name)) {
      return;
    }
  }
}

// Where `name` is written: where it was read, else in the user's folder, so that what the
// program writes is found again wherever it starts next; never in a folder it merely
// started in.
std::string writtenPath(const ConfigFile& file, const char* name,
                        const std::string& userDirectory) {
  if (!file.path().empty()) {
    return file.path();
  }
  return userDirectory.empty() ? "" : userDirectory + "/" + name;
}

// The lines of a colour file and whether one of the short ones holds `colour`, by the
// loader's rules; whether a line appended at the end would be read at all, and would need a
// line feed before it; why the file cannot be looked at.
struct ColourFileState {
  int lines = 0;
  bool holds = false;
  bool readable = true;
  bool endsWithLineFeed = true;
  std::string problem;
};

ColourFileState colourFileState(const std::string& path, unsigned colour) {
  ColourFileState state;
  ConfigFile file;
  if (!file.open(path)) {
    return state;
  }
  if (file.state() != SmallFile::State::kRead) {
    state.problem = file.why();
    return state;
  }
  FileReport unused;
  forEachLine(file, unused, [&](const Line& line, int) {
    if (takesPart(line) && static_cast<unsigned>(line.value(16)) == colour) {
      state.holds = true;
    }
    ++state.lines;
    return true;
  });
  state.readable = !file.cutShort() && !file.cutAtLimit();
  state.endsWithLineFeed = file.endsWithLineFeed();
  return state;
}

// One line, the same for every colour, so that a capture held on a file that cannot take it
// is folded into one line and its count.
void logAppendFailure(const std::string& path, const std::string& why) {
  eventLog().append(("cannot add a colour to " + absolutePath(path) + ": " + why + "\n").c_str());
}

// Keeps the check and the write of one colour append together.
std::mutex& appendMutex() {
  // Never destroyed: a receive loop may append while the process exits.
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

}  // namespace

std::string absolutePath(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return failed ? path : absolute.lexically_normal().string();
}

std::string Configuration::colourFile() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return colourFile_;
}

void Configuration::setColourFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  colourFile_ = path;
}

std::string Configuration::pressFile(int player) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return pressFiles_[player == 2 ? 1 : 0];
}

void Configuration::setPressFile(int player, const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  pressFiles_[player == 2 ? 1 : 0] = path;
}

void loadConfiguration(Configuration& configuration, const std::string& directory,
                       const std::string& userDirectory) {
  {
    ConfigFile file;
    FileReport report;
    openFirst(file, kClickFile, directory, userDirectory);
    appendSummary("config : \n - position[", loadClickPositions(file, report), "] \n");
    appendDetails(file, report, "20 positions", true);
  }
  const struct {
    const char* name;
    int player;
    const char* summary;
    const char* summaryEnd;
    bool endsLine;
  } pressFiles[] = {{kPress1File, 1, "\n - press1[", "] \n", true},
                    {kPress2File, 2, "\n - press2[", "] ", false}};
  for (const auto& press : pressFiles) {
    ConfigFile file;
    FileReport report;
    openFirst(file, press.name, directory, userDirectory);
    configuration.setPressFile(press.player, writtenPath(file, press.name, userDirectory));
    appendSummary(press.summary,
                  loadPressTable(file, report, configuration.pressTables, press.player),
                  press.summaryEnd);
    appendDetails(file, report, "60 entries", press.endsLine);
  }
  ConfigFile file;
  FileReport report;
  openFirst(file, kColourFile, directory, userDirectory);
  const int colourLines = loadColours(file, report, configuration.colourList);
  configuration.colourList.count.store(colourLines);
  configuration.setColourFile(writtenPath(file, kColourFile, userDirectory));
  appendSummary("\n - color[", colourLines, "] \n");
  appendDetails(file, report, "50 colours", true);
}

ProfileFiles loadProfileFiles(Configuration& profile, const Configuration& defaults,
                              const std::string& folder) {
  ProfileFiles files;
  // A file read cleanly is one word of the list; one with something to say also gets the
  // loader's lines, its "from" line first, so that the lines after it name the file.
  const auto note = [&files](const ConfigFile& file, const FileReport& report, const char* entries,
                             const std::string& count) {
    const std::string name = std::filesystem::path(file.path()).filename().string();
    files.read.push_back(name + " (" + count + ")");
    std::vector<std::string> lines = detailLines(file, report, entries, name, true);
    if (lines.size() > 1 || file.state() != SmallFile::State::kRead) {
      files.problems.insert(files.problems.end(), lines.begin(), lines.end());
    }
  };
  {
    ConfigFile file;
    FileReport report;
    if (file.open(folder + "/" + kClickFile)) {
      const int count = loadClickPositions(file, report);
      note(file, report, "20 positions", "position[" + std::to_string(count) + "]");
    }
  }
  for (const int player : {1, 2}) {
    const char* name = player == 1 ? kPress1File : kPress2File;
    ConfigFile file;
    FileReport report;
    PressEntries entries = defaults.pressTables.entries(player);
    if (file.open(folder + "/" + name)) {
      // A table of the profile's own: what its file leaves out is 0, not the default's.
      PressTables own;
      const int count = loadPressTable(file, report, own, player);
      entries = own.entries(player);
      profile.setPressFile(player, file.path());
      note(file, report, "60 entries",
           "press" + std::to_string(player) + "[" + std::to_string(count) + "]");
    } else {
      profile.setPressFile(player, defaults.pressFile(player));
    }
    for (int index = 0; index < kPressEntries; ++index) {
      profile.pressTables.set(player, index, entries[index]);
    }
  }
  ConfigFile file;
  FileReport report;
  const ColourList* colours = &defaults.colourList;
  ColourList own;
  if (file.open(folder + "/" + kColourFile)) {
    own.count.store(loadColours(file, report, own));
    colours = &own;
    profile.setColourFile(file.path());
    note(file, report, "50 colours", "color[" + std::to_string(own.count.load()) + "]");
  } else {
    profile.setColourFile(defaults.colourFile());
  }
  for (int n = 0; n < kColourEntries; ++n) {
    profile.colourList.colours[n].store(colours->colours[n].load());
  }
  profile.colourList.count.store(colours->count.load());
  return files;
}

bool readPressFile(const std::string& path, int player, PressEntries& entries) {
  ConfigFile file;
  FileReport report;
  if (!file.open(path) || file.state() != SmallFile::State::kRead) {
    return false;
  }
  PressTables table;
  loadPressTable(file, report, table, player);
  entries = table.entries(player);
  return true;
}

bool appendColour(const std::string& path, unsigned colour) {
  std::lock_guard<std::mutex> guard(appendMutex());
  if (path.empty()) {
    eventLog().append(("cannot add a colour: " + noConfigFolder() + "\n").c_str());
    return false;
  }
  const ColourFileState state = colourFileState(path, colour);
  if (!state.problem.empty()) {
    logAppendFailure(path, state.problem);
    return false;
  }
  if (state.holds || !state.readable || state.lines >= kColourEntries) {
    return true;
  }
  const std::string folderProblem = makeFolderOf(path);
  if (!folderProblem.empty()) {
    logAppendFailure(path, folderProblem);
    return false;
  }
  char line[16];
  // A last line without a line feed would otherwise merge with the new colour.
  std::snprintf(line, sizeof line, "%s%x\n", state.endsWithLineFeed ? "" : "\n", colour);
  // One write, so that appends of both players interleave only whole lines.
  const std::string why = appendToRegularFile(path, line);
  if (!why.empty()) {
    logAppendFailure(path, why);
    return false;
  }
  return true;
}

}  // namespace vorlap
