// The requests the phone page's server reads, the upgrade's accept value, and the frame
// headers of a page.

#include "web/http.h"

#include <gtest/gtest.h>

#include <vector>

#include "web/frames.h"

namespace vorlap::web {
namespace {

// Follows one upgrade request through the calls that read it: the head's end is found first, then
// the head alone is parsed, then its path, query values and header fields are looked up.
TEST(HttpRequest, TheUpgradeOfABrowser) {
  const std::string head =
      "GET /ws/1?code=314159&x=%41+b HTTP/1.1\r\nHost: 192.168.1.5:2080\r\n"
      "Connection: keep-alive, Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version:  13 \r\n\r\n";
  // The length counts the blank line but not the bytes after it, so frames sent right behind the
  // head are left for the next reader.
  ASSERT_EQ(requestHeadLength(head + "frames"), head.size());
  // Read in two pieces, cut anywhere, the first searched already.
  for (std::size_t cut = 0; cut < head.size(); ++cut) {
    ASSERT_EQ(requestHeadLength(head.substr(0, cut)), 0u) << cut;
    // The blank line may straddle the cut: with all but the last byte searched, three of its four
    // bytes lie before the cut, and it must still be found.
    ASSERT_EQ(requestHeadLength(head + "frames", cut), head.size()) << cut;
  }
  const std::optional<HttpRequest> request = parseRequest(head);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->path, "/ws/1");
  EXPECT_EQ(queryValue(request->query, "code"), "314159");
  // In a query value %41 decodes to A and a plus sign to a space.
  EXPECT_EQ(queryValue(request->query, "x"), "A b");
  EXPECT_EQ(queryValue(request->query, "y"), std::nullopt);
  // The field holds a list, "keep-alive, Upgrade", so one token is matched within it, whatever the
  // case of the name or the token.
  EXPECT_TRUE(request->hasToken("connection", "upgrade"));
  EXPECT_TRUE(request->hasToken("UPGRADE", "WebSocket"));
  ASSERT_NE(request->header("sec-websocket-version"), nullptr);
  EXPECT_EQ(*request->header("sec-websocket-version"), "13");
  EXPECT_EQ(request->header("Origin"), nullptr);
}

TEST(HttpRequest, WhatIsNotARequest) {
  const char* heads[] = {
      "GET / HTTP/1.1\r\n",      // no end of the head in what is given
      "GET /\r\n\r\n",           // no version
      "GET / HTTP/2\r\n\r\n",    // not HTTP/1.x
      "GET x HTTP/1.1\r\n\r\n",  // not a path
      "G(T / HTTP/1.1\r\n\r\n",  // not a method
      "GET / HTTP/1.1\r\nNo colon\r\n\r\n",
      "GET / HTTP/1.1\r\nBad name: x\r\n\r\n",
      "GET /a b HTTP/1.1\r\n\r\n",
  };
  for (const char* head : heads) {
    EXPECT_FALSE(parseRequest(head)) << head;
  }
  EXPECT_EQ(requestHeadLength("GET / HTTP/1.1\r\nHost: x\r\n"), 0u);
}

// The example of the WebSocket protocol's own text.
TEST(HttpRequest, TheUpgradesAcceptValue) {
  EXPECT_EQ(websocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(websocketAccept(""), "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=");
}

TEST(FrameHeader, LengthsAndMasksAsTheyCome) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool whole;
    std::uint64_t length;
    std::size_t size;
  };
  // The second byte is the mask bit 0x80 plus a length. 0x85 is a masked 5, so the header takes 2
  // + 4 bytes. 0xFE says 126: two more bytes hold the length, 0x0100 = 256, and the size is 2 + 2
  // + 4 = 8. 0xFF says 127: eight bytes, highest first, and the size is 14.
  const Case cases[] = {
      {{0x82, 0x85, 1, 2, 3, 4}, true, 5, 6},
      {{0x82, 0x85, 1, 2, 3}, false, 0, 0},
      {{0x82}, false, 0, 0},
      {{0x82, 0xFE, 0x01, 0x00, 1, 2, 3, 4}, true, 256, 8},
      {{0x82, 0xFE, 0x01}, false, 0, 0},
      {{0x82, 0xFF, 0, 0, 0, 0, 0, 0x10, 0, 0, 1, 2, 3, 4}, true, 1 << 20, 14},
      {{0x82, 0x05}, true, 5, 2},
  };
  for (const Case& c : cases) {
    const std::optional<FrameHeader> header = readFrameHeader(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(header.has_value(), c.whole) << c.bytes.size();
    if (c.whole) {
      EXPECT_EQ(header->bits, 0x82);
      EXPECT_EQ(header->length, c.length);
      EXPECT_EQ(header->size, c.size);
      // The one whole case without a mask is the one whose header is two bytes long.
      EXPECT_EQ(header->masked, c.size != 2);
    }
  }
  // The four mask bytes repeat, so the fifth payload byte is masked with 1 again.
  std::uint8_t payload[5] = {'a' ^ 1, 0x01 ^ 2, 0 ^ 3, 0 ^ 4, 0 ^ 1};
  unmask(payload, sizeof payload, {1, 2, 3, 4});
  EXPECT_EQ(std::vector<std::uint8_t>(payload, payload + 5),
            (std::vector<std::uint8_t>{'a', 0x01, 0, 0, 0}));
}

}  // namespace
}  // namespace vorlap::web
