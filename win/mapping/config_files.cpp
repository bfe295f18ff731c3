// The four configuration files: click positions, both press tables and the colour list, and
// the colour append of the START + A capture.

#include "win/mapping/config_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "protocol/event_log.h"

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
// of the file or at a byte 0xFF, and a carriage return directly before a line feed, or
// before the end of the data, belongs to the line end.
class ConfigFile {
 public:
  explicit ConfigFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
  ~ConfigFile() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
  }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }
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
    if (ended_) {
      return -1;
    }
    if (position_ == filled_) {
      filled_ = std::fread(block_, 1, sizeof block_, file_);
      position_ = 0;
      if (filled_ == 0) {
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

  std::FILE* file_;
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

 private:
  char text_[kLineKept + 1] = {};
  int length_ = 0;
  bool started_ = false;
};

// Calls `take` with every line, the last one also without its line feed; reading stops once
// `take` returns false.
template <typename Take>
void forEachLine(ConfigFile& file, Take take) {
  Line line;
  for (;;) {
    const int c = file.next();
    if (c < 0) {
      if (line.started()) {
        take(line);
      }
      return;
    }
    if (c != '\n') {
      line.add(c);
      continue;
    }
    if (!take(line)) {
      return;
    }
    line.clear();
  }
}

std::string pathOf(const std::string& directory, const char* name) {
  return directory + "/" + name;
}

void appendSummary(const char* format, int count) {
  char text[48];
  std::snprintf(text, sizeof text, format, count);
  eventLog().append(text);
}

// Positions are parsed by the line rules and counted; nothing reads their values.
int loadClickPositions(const std::string& path) {
  ConfigFile file(path);
  if (!file.isOpen()) {
    return 0;
  }
  int count = 0;
  // A comma ends the x part of the current position and a line end its y part, so a line
  // without a comma counts too.
  Line part;
  while (count < kClickPositions) {
    const int c = file.next();
    if (c < 0) {
      if (part.started()) {
        ++count;
      }
      break;
    }
    if (c == ',') {
      part.nextPart();
    } else if (c == '\n') {
      ++count;
      part.clear();
    } else {
      part.add(c);
    }
  }
  return count;
}

int loadPressTable(const std::string& path, PressTables& tables, int player) {
  ConfigFile file(path);
  if (!file.isOpen()) {
    return 0;
  }
  int count = 0;
  forEachLine(file, [&](const Line& line) {
    if (line.length() >= 1 && line.length() <= kShortLine && line.first() != '#') {
      tables.set(player, count, line.value(10));
      ++count;
    }
    return count < kPressEntries;
  });
  return count;
}

int loadColours(const std::string& path, ColourList& list) {
  ConfigFile file(path);
  if (!file.isOpen()) {
    return 0;
  }
  int count = 0;
  // Every line uses up an entry; only a short one sets it.
  forEachLine(file, [&](const Line& line) {
    if (line.length() >= 1 && line.length() <= kShortLine) {
      list.colours[count].store(line.value(16));
    }
    ++count;
    return count < kColourEntries;
  });
  return count;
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
  ConfigFile file(path);
  if (!file.isOpen()) {
    return state;
  }
  forEachLine(file, [&](const Line& line) {
    if (line.length() >= 1 && line.length() <= kShortLine &&
        static_cast<unsigned>(line.value(16)) == colour) {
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

void loadConfiguration(Configuration& configuration, const std::string& directory) {
  appendSummary("config : \n - position[%d] \n", loadClickPositions(pathOf(directory, kClickFile)));
  appendSummary("\n - press1[%d] \n",
                loadPressTable(pathOf(directory, kPress1File), configuration.pressTables, 1));
  appendSummary("\n - press2[%d] ",
                loadPressTable(pathOf(directory, kPress2File), configuration.pressTables, 2));
  const std::string colourPath = pathOf(directory, kColourFile);
  const int colourLines = loadColours(colourPath, configuration.colourList);
  configuration.colourList.count.store(colourLines);
  configuration.setColourFile(colourPath);
  appendSummary("\n - color[%d] \n", colourLines);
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
