#pragma once
// The phones paired with the phone page. A phone that gives the pairing code once gets a
// device token of kTokenBytes random bytes, which its page keeps; from then on the token opens
// its sockets, across restarts of the program and from any address the filter allows, until
// the phone is forgotten. Only a hash of each token is kept, in kPairedPhonesFile of the
// user's configuration folder, which only the user may read: a copy of the file opens
// nothing.
//
// Thread-safe: the server's thread finds and adds devices, the window lists and forgets them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlap::web {

inline constexpr const char* kPairedPhonesFile = "paired_phones.txt";

struct PairedDevice {
  // The SHA-256 of its token, 64 lower-case hexadecimal digits.
  std::string hash;
  // The address it paired from, dotted.
  std::string address;
  // When it paired, in seconds since 1970 (UTC).
  std::int64_t pairedAt = 0;

  // What the log and the window call it: the first digits of its hash, which tell nothing of
  // the token.
  std::string name() const { return hash.substr(0, 8); }
};

class PairedDevices {
 public:
  static constexpr std::size_t kTokenBytes = 16;
  // A phone paired past this many forgets the one paired longest ago.
  static constexpr std::size_t kMost = 32;
  using Token = std::array<std::uint8_t, kTokenBytes>;

  // In memory only until load() names their file.
  PairedDevices() = default;
  PairedDevices(const PairedDevices&) = delete;
  PairedDevices& operator=(const PairedDevices&) = delete;

  // Reads the file `path`, where they are kept from now on: the devices are the ones it lists
  // now (none when it is missing). Each line that is not a device, and a file that cannot be
  // read, gets a line in `problems`.
  void load(const std::string& path, std::vector<std::string>* problems);
  // A new device paired from `address` (network order), its new token in `token`; nullopt when
  // the system's random source does not answer. Then the file is written; when it cannot be,
  // why is in `error`, and the device counts until the program ends.
  std::optional<PairedDevice> add(std::uint32_t address, Token* token, std::string* error);
  // The device whose token is written as `tokenText` (its hexadecimal digits); nullopt for any
  // other text.
  std::optional<PairedDevice> find(std::string_view tokenText) const;
  bool known(const std::string& hash) const;
  std::vector<PairedDevice> list() const;
  // Forgets the device of `hash` and writes the file; false with why in `error` when the
  // file could not be written (it is forgotten until the program ends all the same).
  bool forget(const std::string& hash, std::string* error);

  // Called after each change (a device added, forgotten, or the file read), on the thread
  // that made it, with no lock held. Set before the devices are used.
  void addListener(std::function<void()> changed);

 private:
  // With the lock held: the file's new text, and its write.
  bool saveLocked(std::string* error) const;
  void changed() const;

  mutable std::mutex mutex_;
  std::string path_;
  std::vector<PairedDevice> devices_;
  std::vector<std::function<void()>> listeners_;
};

// The hexadecimal digits of a token, as a page keeps and sends it.
std::string tokenText(const PairedDevices::Token& token);

}  // namespace vorlap::web
