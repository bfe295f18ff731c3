#pragma once
// The little of HTTP/1.1 that the phone page's server speaks: the head of a request, a whole
// answer that ends the connection, and the answer to a WebSocket upgrade. Pure text in and
// out; the server does the sockets.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlap::web {

// A request head is at most this long; a longer one is refused without being read further.
constexpr std::size_t kLargestRequestHead = 8192;

struct HttpRequest {
  std::string method;
  std::string path;   // the target before any "?"
  std::string query;  // after the "?", empty without one
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the header `name` (any case), blanks around it trimmed; nullptr without it.
  const std::string* header(std::string_view name) const;
  // Whether the header `name` lists `token` among its comma-separated values, in any case
  // ("Connection: keep-alive, Upgrade" has "upgrade").
  bool hasToken(std::string_view name, std::string_view token) const;
};

// Where the head of a request ends in `received`: the length up to and including its blank
// line, 0 while it is not all there. `searched`: the bytes an earlier call found no end in,
// which are not searched again but for the last three, where the blank line may begin.
std::size_t requestHeadLength(std::string_view received, std::size_t searched = 0);

// The head (request line and header lines, with its blank line); nullopt when it is not a
// request line of HTTP/1.x followed by "name: value" lines.
std::optional<HttpRequest> parseRequest(std::string_view head);

// The value of `name` in a query string ("a=1&code=314159"), with %XX and "+" decoded;
// nullopt when it is not there.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

// The Sec-WebSocket-Accept of a Sec-WebSocket-Key: the base64 of the SHA-1 of the key and the
// protocol's fixed GUID.
std::string websocketAccept(std::string_view key);

// A whole answer that ends the connection: status line, type, length and `body` (left out
// for a HEAD request, its length kept).
std::string httpAnswer(int status, std::string_view type, std::string_view body, bool head = false);
// The answer that turns the connection into a WebSocket.
std::string upgradeAnswer(std::string_view key);

}  // namespace vorlap::web
