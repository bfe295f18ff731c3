// The four configuration files: click positions, both press tables and the colour list, and
// the colour append of the START + A capture.

#include "mapping/config_files.h"

#include <cerrno>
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
#include <vector>

#include "log/event_log.h"
#include "mapping/press_value.h"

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
// of the file, at a byte 0xFF or at a read error, and a carriage return directly before a
// line feed, or before the end of the data, belongs to the line end.
class ConfigFile {
 public:
  ConfigFile() = default;
  // Opens `path`; false when there is no such file. A file that is there but does not open
  // counts as there, with its error.
  bool open(const std::string& path) {
    errno = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr && (errno == ENOENT || errno == ENOTDIR)) {
      return false;
    }
    if (file_ == nullptr) {
      error_ = errno != 0 ? errno : EIO;
    }
    path_ = path;
    return true;
  }
  ~ConfigFile() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
  }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  // The file opened, or the one there that did not open; empty before.
  const std::string& path() const { return path_; }
  // The errno of a failed open or read, 0 while none failed.
  int error() const { return error_; }
  // The data ended at a byte 0xFF before the end of the file.
  bool cutShort() const { return cutShort_; }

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
    if (ended_ || file_ == nullptr) {
      return -1;
    }
    if (position_ == filled_) {
      errno = 0;
      filled_ = std::fread(block_, 1, sizeof block_, file_);
      position_ = 0;
      if (filled_ == 0) {
        if (std::ferror(file_)) {
          error_ = errno != 0 ? errno : EIO;
        }
        ended_ = true;
        return -1;
      }
    }
    const int c = block_[position_++];
    if (c == 0xFF) {
      ended_ = true;
      cutShort_ = true;
      return -1;
    }
    return c;
  }

  std::FILE* file_ = nullptr;
  std::string path_;
  int error_ = 0;
  unsigned char block_[4096];
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  int pending_ = -1;
  bool ended_ = false;
  bool cutShort_ = false;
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

std::string absolutePath(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return failed ? path : absolute.lexically_normal().string();
}

void appendSummary(const char* format, int count) {
  char text[48];
  std::snprintf(text, sizeof text, format, count);
  eventLog().append(text);
}

// The lines after a summary line: where the file was read, or why it could not be, then
// which lines were skipped or read as 0, each naming the file and its lines so that it can
// be read alone. `afterLineEnd` tells whether the summary line ended with its line feed; the
// one that does not gets lines in the same form, each line feed first.
void appendDetails(const ConfigFile& file, const FileReport& report, const char* entries,
                   bool afterLineEnd) {
  if (file.path().empty()) {
    return;
  }
  std::vector<std::string> lines;
  const std::string path = absolutePath(file.path());
  const std::string name = std::filesystem::path(file.path()).filename().string() + " ";
  if (file.error() != 0) {
    lines.push_back("cannot read " + path + ": " + std::strerror(file.error()));
  } else {
    lines.push_back("from " + path);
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
  for (const std::string& line : lines) {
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

// The lines of a colour file and whether one of the short ones holds `colour`, by the
// loader's rules; whether a line appended at the end would be read at all.
struct ColourFileState {
  int lines = 0;
  bool holds = false;
  bool readable = true;
};

ColourFileState colourFileState(const std::string& path, unsigned colour) {
  ColourFileState state;
  ConfigFile file;
  if (!file.open(path) || !file.isOpen()) {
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
  state.readable = !file.cutShort();
  return state;
}

// Keeps the check and the write of one colour append together.
std::mutex& appendMutex() {
  // Never destroyed: a receive loop may append while the process exits.
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

}  // namespace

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
    appendSummary("config : \n - position[%d] \n", loadClickPositions(file, report));
    appendDetails(file, report, "20 positions", true);
  }
  const struct {
    const char* name;
    int player;
    const char* summary;
    bool endsLine;
  } pressFiles[] = {{kPress1File, 1, "\n - press1[%d] \n", true},
                    {kPress2File, 2, "\n - press2[%d] ", false}};
  for (const auto& press : pressFiles) {
    ConfigFile file;
    FileReport report;
    openFirst(file, press.name, directory, userDirectory);
    configuration.setPressFile(press.player,
                               file.path().empty() ? directory + "/" + press.name : file.path());
    appendSummary(press.summary,
                  loadPressTable(file, report, configuration.pressTables, press.player));
    appendDetails(file, report, "60 entries", press.endsLine);
  }
  ConfigFile file;
  FileReport report;
  openFirst(file, kColourFile, directory, userDirectory);
  const int colourLines = loadColours(file, report, configuration.colourList);
  configuration.colourList.count.store(colourLines);
  // With no colour file anywhere, the first capture makes one in the working directory.
  configuration.setColourFile(file.path().empty() ? directory + "/" + kColourFile : file.path());
  appendSummary("\n - color[%d] \n", colourLines);
  appendDetails(file, report, "50 colours", true);
}

bool appendColour(const std::string& path, unsigned colour) {
  std::lock_guard<std::mutex> guard(appendMutex());
  const ColourFileState state = colourFileState(path, colour);
  std::FILE* file = std::fopen(path.c_str(), "a+b");
  if (file == nullptr) {
    return false;
  }
  if (!state.holds && state.readable && state.lines < kColourEntries) {
    char line[16];
    int length = 0;
    // A last line without a line feed would otherwise merge with the new colour.
    if (std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) != '\n') {
      line[length++] = '\n';
    }
    std::fseek(file, 0, SEEK_END);
    length += std::snprintf(line + length, sizeof line - length, "%x\n", colour);
    // One write, so that appends of both players interleave only whole lines.
    std::fwrite(line, 1, static_cast<std::size_t>(length), file);
  }
  std::fclose(file);
  return true;
}

}  // namespace vorlap
