#pragma once
// Which senders a player slot takes datagrams and presence connections from. Any host that
// reaches ports 2001 and 2002 types on the desktop, so by default only local networks may:
// loopback 127.0.0.0/8, the private ranges 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16,
// carrier-grade NAT 100.64.0.0/10 (where mesh VPNs put their hosts), link-local
// 169.254.0.0/16, and the subnet of each of the machine's own interfaces, so that a network
// that hands out public addresses on the LAN keeps working. `--allow` replaces the list.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorlap::net {

class AddressFilter {
 public:
  // The default: the ranges above plus the subnets of the interfaces that are up now. Of an
  // interface whose mask is wider than /8 only its own address is taken, since the subnet
  // would let in a good part of the internet.
  static AddressFilter lanOnly();
  // The value of `--allow`: "any" for every sender, else a comma-separated list of networks
  // "a.b.c.d/n" and addresses "a.b.c.d" (a /32), blanks around items ignored; host bits of
  // a network are ignored. Anything else gives nullopt and, when `error` is given, a line
  // naming the faulty item.
  static std::optional<AddressFilter> parse(const std::string& text, std::string* error);

  // `address` in network byte order, as a socket reports it.
  bool allows(std::uint32_t address) const;
  // For the log: "any address", or the networks as "a.b.c.d/n, ...".
  std::string describe() const;
  // The status message for a refused sender, to follow the slot's log prefix: names the
  // address and the option that lets it in, and ends with "\n".
  std::string refusal(std::uint32_t address) const;

 private:
  struct Network {
    std::uint32_t base;  // host byte order, host bits cleared
    std::uint32_t mask;  // host byte order
  };
  enum class Kind { kLanOnly, kList, kAny };

  AddressFilter(Kind kind, std::vector<Network> networks);
  void add(Network network);
  std::string networkList(const char* separator) const;

  Kind kind_;
  std::vector<Network> networks_;
};

// Keeps refusal lines to one a minute per slot: a flood of datagrams from a refused host must
// not flood the log. Shared by the threads of a slot.
class RefusalNotice {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kInterval{60};

  explicit RefusalNotice(Clock clock = std::chrono::steady_clock::now);
  // True for the first refusal and then once kInterval has passed since the last true; the
  // caller logs exactly when it is told to.
  bool due();

 private:
  Clock clock_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace vorlap::net
