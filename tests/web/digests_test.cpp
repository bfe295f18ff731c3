// SHA-256 against the examples of FIPS 180-4 and a message whose padding takes a block of its
// own; SHA-1 is checked through the upgrade's accept value (http_test.cpp).

#include "web/digests.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlap::web {
namespace {

TEST(Digests, Sha256OfTheStandardsExamples) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    const auto digest = sha256(c.message);
    EXPECT_EQ(hexDigits(digest.data(), digest.size()), c.digest);
  }
}

}  // namespace
}  // namespace vorlap::web
