#pragma once
// The machine's own IPv4 addresses, read from its network interfaces. The host-name lookup is
// no guide to them: Debian maps the host name to 127.0.1.1, which no hand-held can reach.

#include <cstdint>
#include <string>
#include <vector>

#include "system/sockets.h"

namespace vorlap::net {

// Every IPv4 address of the interfaces that are up, as the system lists them.
using system::InterfaceAddress;
using system::interfaceAddresses;

// The dotted-decimal text of each address of an up, non-loopback interface, in interface
// order and without duplicates.
std::vector<std::string> interfaceAddressTexts();

// What a user types into a hand-held: the dotted-decimal text of each address of an up,
// non-loopback interface, in interface order and without duplicates. Without one, the
// host-name lookup of hostAddress() (possibly empty, then the list is empty).
std::vector<std::string> reachableAddresses();

}  // namespace vorlap::net
