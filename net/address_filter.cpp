#include "net/address_filter.h"

#include <cctype>

#include "net/byte_order.h"
#include "net/host_addresses.h"

namespace vorlap::net {

namespace {

constexpr std::uint32_t maskOf(unsigned prefix) {
  // Prefix 0 has its own case because shifting a 32-bit value by 32 is undefined. The range is 0
  // to 32; 12 gives 0xFFF00000.
  return prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
}

unsigned prefixOf(std::uint32_t mask) {
  unsigned prefix = 0;
  while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0) {
    ++prefix;
  }
  return prefix;
}

struct LocalNetwork {
  std::uint32_t base;  // host byte order
  unsigned prefix;
};

// lanOnly() passes each base on unmasked, so a base here must have its host bits clear or allows()
// would never match it.
constexpr LocalNetwork kLocalNetworks[] = {
    {0x7F000000u, 8},   // 127.0.0.0/8, loopback
    {0x0A000000u, 8},   // 10.0.0.0/8, private
    {0xAC100000u, 12},  // 172.16.0.0/12, private
    {0xC0A80000u, 16},  // 192.168.0.0/16, private
    {0x64400000u, 10},  // 100.64.0.0/10, carrier-grade NAT
    {0xA9FE0000u, 16},  // 169.254.0.0/16, link-local
};

// An interface mask shorter than this is no local network.
constexpr unsigned kShortestInterfacePrefix = 8;

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
    ++begin;
  }
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
    --end;
  }
  return text.substr(begin, end - begin);
}

// Decimal only: inet_aton would read "010" as octal 8, so a leading zero is refused rather
// than guessed at.
bool parseNumber(const std::string& text, unsigned limit, unsigned* value) {
  // Three digits keep the sum below 1000, so it cannot overflow before the limit test. A lone "0"
  // passes, an empty text does not.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) {
    return false;
  }
  unsigned number = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > limit) {
    return false;
  }
  *value = number;
  return true;
}

bool parseDotted(const std::string& text, std::uint32_t* hostOrder) {
  std::uint32_t address = 0;
  std::size_t start = 0;
  for (int octet = 0; octet < 4; ++octet) {
    // The fourth number takes all the text that is left, so in "1.2.3.4.5" it is "4.5" and
    // parseNumber() refuses it at the dot.
    const std::size_t dot = octet < 3 ? text.find('.', start) : text.size();
    if (dot == std::string::npos) {
      return false;
    }
    unsigned value = 0;
    if (!parseNumber(text.substr(start, dot - start), 255, &value)) {
      return false;
    }
    address = (address << 8) | value;
    start = dot + 1;
  }
  *hostOrder = address;
  return true;
}

std::string itemError(const std::string& item, const char* reason) {
  return "--allow: \"" + item + "\" is " + reason;
}

}  // namespace

AddressFilter::AddressFilter(Kind kind, std::vector<Network> networks) : kind_(kind) {
  for (const Network& network : networks) {
    add(network);
  }
}

void AddressFilter::add(Network network) {
  for (const Network& known : networks_) {
    // Already covered by a network as wide or wider.
    if ((network.mask & known.mask) == known.mask && (network.base & known.mask) == known.base) {
      return;
    }
  }
  networks_.push_back(network);
}

AddressFilter AddressFilter::lanOnly() {
  AddressFilter filter(Kind::kLanOnly, {});
  for (const LocalNetwork& network : kLocalNetworks) {
    filter.add({network.base, maskOf(network.prefix)});
  }
  for (const InterfaceAddress& entry : interfaceAddresses()) {
    const std::uint32_t mask = prefixOf(hostOrder(entry.netmask)) >= kShortestInterfacePrefix
                                   ? hostOrder(entry.netmask)
                                   : maskOf(32);
    filter.add({hostOrder(entry.address) & mask, mask});
  }
  return filter;
}

std::optional<AddressFilter> AddressFilter::parse(const std::string& text, std::string* error) {
  const auto fail = [error](std::string message) -> std::optional<AddressFilter> {
    if (error != nullptr) {
      *error = std::move(message);
    }
    return std::nullopt;
  };
  const std::string whole = trimmed(text);
  if (whole == "any") {
    return AddressFilter(Kind::kAny, {});
  }
  if (whole.empty()) {
    return fail(
        "--allow needs addresses a.b.c.d, networks a.b.c.d/n separated by commas, "
        "or \"any\"");
  }
  std::vector<Network> networks;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t comma = whole.find(',', start);
    if (comma == std::string::npos) {
      comma = whole.size();
    }
    const std::string item = trimmed(whole.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) {
      return fail("--allow: empty item in \"" + whole + "\"");
    }
    const std::size_t slash = item.find('/');
    std::uint32_t address = 0;
    if (!parseDotted(item.substr(0, slash), &address)) {
      return fail(itemError(item, "not an address a.b.c.d (four numbers 0 to 255)"));
    }
    unsigned prefix = 32;
    if (slash != std::string::npos && !parseNumber(item.substr(slash + 1), 32, &prefix)) {
      return fail(itemError(item, "not a network a.b.c.d/n (n from 0 to 32)"));
    }
    networks.push_back({address & maskOf(prefix), maskOf(prefix)});
  }
  return AddressFilter(Kind::kList, std::move(networks));
}

bool AddressFilter::allows(std::uint32_t address) const {
  if (kind_ == Kind::kAny) {
    return true;
  }
  const std::uint32_t host = hostOrder(address);
  for (const Network& network : networks_) {
    if ((host & network.mask) == network.base) {
      return true;
    }
  }
  return false;
}

std::string AddressFilter::networkList(const char* separator) const {
  std::string text;
  for (const Network& network : networks_) {
    if (!text.empty()) {
      text += separator;
    }
    text += dottedQuad(networkOrder(network.base)) + "/" + std::to_string(prefixOf(network.mask));
  }
  return text;
}

std::string AddressFilter::describe() const {
  return kind_ == Kind::kAny ? "any address" : networkList(", ");
}

std::string AddressFilter::refusal(std::uint32_t address) const {
  const std::string sender = dottedQuad(address);
  if (kind_ != Kind::kList) {
    return " refused " + sender + ": not a local network address (start with --allow=" + sender +
           " or --allow=any to let it in)\n";
  }
  const std::string list = networkList(",");
  return " refused " + sender + ": not in --allow=" + list + " (start with --allow=" + list + "," +
         sender + " or --allow=any to let it in)\n";
}

RefusalNotice::RefusalNotice(Clock clock) : clock_(std::move(clock)) {}

bool RefusalNotice::due() {
  const auto now = clock_();
  std::lock_guard<std::mutex> guard(mutex_);
  // last_ moves only when true is returned, so a steady flood still gets its line: after a true at
  // 0 s, calls at 30 s and 59 s give false and one at 60 s gives true.
  if (last_ && now - *last_ < kInterval) {
    return false;
  }
  last_ = now;
  return true;
}

}  // namespace vorlap::net
