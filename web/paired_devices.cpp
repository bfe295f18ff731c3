#include "web/paired_devices.h"

#include <algorithm>
#include <ctime>

#include "mapping/file_replace.h"
#include "net/transport.h"
#include "system/small_file.h"
#include "web/digests.h"
#include "web/pairing.h"

namespace vorlap::web {

namespace {

constexpr std::size_t kHashDigits = 64;

bool isHash(std::string_view text) {
  return text.size() == kHashDigits && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool isDigits(std::string_view text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The token's bytes from its text: exactly its hexadecimal digits, in either case.
std::optional<PairedDevices::Token> parseToken(std::string_view text) {
  if (text.size() != 2 * PairedDevices::kTokenBytes) {
    return std::nullopt;
  }
  const auto digit = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  PairedDevices::Token token{};
  for (std::size_t i = 0; i < token.size(); ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    token[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return token;
}

std::string hashOf(const PairedDevices::Token& token) {
  const auto digest =
      sha256(std::string_view(reinterpret_cast<const char*>(token.data()), token.size()));
  return hexDigits(digest.data(), digest.size());
}

// The words of a line, split at blanks.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

}  // namespace

std::string tokenText(const PairedDevices::Token& token) {
  return hexDigits(token.data(), token.size());
}

void PairedDevices::load(const std::string& path, std::vector<std::string>* problems) {
  const SmallFile file = readSmallFile(path);
  const auto problem = [&](const std::string& text) {
    if (problems != nullptr) {
      problems->push_back(text);
    }
  };
  std::vector<PairedDevice> read;
  if (file.state == SmallFile::State::kSkipped || file.state == SmallFile::State::kFailed) {
    problem("cannot read " + path + ": " + file.why);
  }
  std::string_view rest = file.bytes;
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.empty() || words[0][0] == '#') {
      continue;
    }
    std::uint32_t address = 0;
    if (words.size() != 3 || !isHash(words[0]) || !isDigits(words[1]) ||
        !net::parseAddress(std::string(words[2]).c_str(), &address)) {
      problem(path + " line " + std::to_string(number) +
              ": not a paired phone (its hash, when it paired and from where)");
      continue;
    }
    if (read.size() < kMost) {
      read.push_back(
          {std::string(words[0]), std::string(words[2]), std::stoll(std::string(words[1]))});
    }
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    path_ = path;
    devices_ = std::move(read);
  }
  changed();
}

std::optional<PairedDevice> PairedDevices::add(std::uint32_t address, Token* token,
                                               std::string* error) {
  if (!randomBytes(token->data(), token->size())) {
    return std::nullopt;
  }
  const PairedDevice device{hashOf(*token), net::dottedQuad(address),
                            std::int64_t{std::time(nullptr)}};
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (devices_.size() >= kMost) {
      devices_.erase(devices_.begin());
    }
    devices_.push_back(device);
    saveLocked(error);
  }
  changed();
  return device;
}

std::optional<PairedDevice> PairedDevices::find(std::string_view text) const {
  const std::optional<Token> token = parseToken(text);
  if (!token) {
    return std::nullopt;
  }
  const std::string hash = hashOf(*token);
  std::lock_guard<std::mutex> guard(mutex_);
  for (const PairedDevice& device : devices_) {
    if (device.hash == hash) {
      return device;
    }
  }
  return std::nullopt;
}

bool PairedDevices::known(const std::string& hash) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::any_of(devices_.begin(), devices_.end(),
                     [&](const PairedDevice& device) { return device.hash == hash; });
}

std::vector<PairedDevice> PairedDevices::list() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return devices_;
}

bool PairedDevices::forget(const std::string& hash, std::string* error) {
  bool saved = true;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto gone =
        std::remove_if(devices_.begin(), devices_.end(),
                       [&](const PairedDevice& device) { return device.hash == hash; });
    if (gone == devices_.end()) {
      return true;
    }
    devices_.erase(gone, devices_.end());
    saved = saveLocked(error);
  }
  changed();
  return saved;
}

void PairedDevices::addListener(std::function<void()> changed) {
  std::lock_guard<std::mutex> guard(mutex_);
  listeners_.push_back(std::move(changed));
}

bool PairedDevices::saveLocked(std::string* error) const {
  if (path_.empty()) {
    return true;
  }
  std::string text =
      "# VorlapWin's paired phones, one a line: the SHA-256 of its device token (never the\n"
      "# token itself), when it paired (seconds since 1970) and the address it paired from.\n"
      "# Delete a line to forget that phone.\n";
  for (const PairedDevice& device : devices_) {
    text += device.hash + " " + std::to_string(device.pairedAt) + " " + device.address + "\n";
  }
  const std::string folderProblem = makeFolderOf(path_);
  if (!folderProblem.empty()) {
    *error = folderProblem;
    return false;
  }
  return replaceFile(path_, text, error, FileAccess::kUserOnly);
}

void PairedDevices::changed() const {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    listeners = listeners_;
  }
  for (const std::function<void()>& listener : listeners) {
    listener();
  }
}

}  // namespace vorlap::web
