// The configuration loader on arbitrary file contents: the four files cut from the input,
// loaded, and the colour append run on what was loaded. Its property: the counts in the
// summary never pass the tables' sizes, and the append neither repeats a colour the file
// holds nor grows the file past the lines the loader reads. The whole input is a profile's
// match.txt too: every name it gives is one a window or program could have, and a name made
// from it for a new profile stays inside the profiles folder.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "log/event_log.h"
#include "mapping/config_files.h"
#include "mapping/profiles.h"

namespace {

using namespace vorlap;

class SummarySink : public LogSink {
 public:
  void append(const char* text) override { summary += text; }
  std::string summary;
};

const std::string& scratch() {
  static const std::string directory = [] {
    char path[] = "/tmp/vorlap-config-fuzz-XXXXXX";
    if (mkdtemp(path) == nullptr) {
      std::abort();
    }
    return std::string(path);
  }();
  return directory;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::abort();
  }
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

long fileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

int countAfter(const std::string& summary, const char* name) {
  const std::size_t at = summary.find(name);
  if (at == std::string::npos) {
    std::abort();
  }
  return std::atoi(summary.c_str() + at + std::strlen(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SummarySink& sink = *new SummarySink;
  static const bool attached = [] {
    eventLog().setEchoToStderr(false);
    eventLog().setSink(&sink);
    // The loader runs on the programs' GUI thread, whose lines are never folded.
    eventLog().setUserThread(std::this_thread::get_id());
    return true;
  }();
  static_cast<void>(attached);

  // Four files, cut at the first three bytes 0xFE of the input (0xFF ends a file's data for
  // the loader, so it stays usable inside them).
  const char* names[] = {"config_click.txt", "config_press1.txt", "config_press2.txt",
                         "config_color.txt"};
  std::size_t start = 0;
  for (int file = 0; file < 4; ++file) {
    std::size_t end = start;
    while (end < size && (file == 3 || data[end] != 0xFE)) {
      ++end;
    }
    writeFile(scratch() + "/" + names[file], data + start, end - start);
    start = end < size ? end + 1 : end;
  }

  Configuration configuration;
  sink.summary.clear();
  loadConfiguration(configuration, scratch());
  const std::string& summary = sink.summary;
  if (countAfter(summary, "position[") > kClickPositions ||
      countAfter(summary, "press1[") > kPressEntries ||
      countAfter(summary, "press2[") > kPressEntries ||
      countAfter(summary, "color[") > kColourEntries ||
      configuration.colourList.count.load() > kColourEntries) {
    std::fprintf(stderr, "a count passed its table:\n%s\n", summary.c_str());
    std::abort();
  }

  const std::string colourFile = configuration.colourFile();
  const unsigned colour =
      size >= 3 ? unsigned(data[0]) | unsigned(data[1]) << 8 | unsigned(data[size - 1]) << 16
                : 0x2233ffu;
  appendColour(colourFile, colour);
  const long once = fileSize(colourFile);
  appendColour(colourFile, colour);
  if (fileSize(colourFile) != once) {
    std::fprintf(stderr, "the colour %x was appended twice\n", colour);
    std::abort();
  }
  sink.summary.clear();
  loadConfiguration(configuration, scratch());
  if (countAfter(sink.summary, "color[") > kColourEntries) {
    std::abort();
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& name : parseMatchList(text).names) {
    const bool odd = name.empty() || name.size() > kMaxMatchLine ||
                     name.find_first_of("/\\#\n\r") != std::string::npos || name.front() == ' ' ||
                     name.back() == ' ';
    if (odd || !profileNameProblem(profileNameFor(name, {})).empty()) {
      std::fprintf(stderr, "match.txt gave the name \"%s\"\n", name.c_str());
      std::abort();
    }
  }
  return 0;
}
