#include "web/digests.h"

namespace vorlap::web {

namespace {

std::uint32_t rotateLeft(std::uint32_t value, int by) {
  return (value << by) | (value >> (32 - by));
}

std::uint32_t rotateRight(std::uint32_t value, int by) {
  return (value >> by) | (value << (32 - by));
}

// The message with the padding both hashes take: a one bit, zeros, and its length in bits as
// 64 bits, big-endian, to a whole number of 64-byte blocks.
std::string padded(std::string_view message) {
  std::string text(message);
  const std::uint64_t bits = std::uint64_t{message.size()} * 8;
  text += static_cast<char>(0x80);
  while (text.size() % 64 != 56) {
    text += '\0';
  }
  for (int shift = 56; shift >= 0; shift -= 8) {
    text += static_cast<char>((bits >> shift) & 0xFF);
  }
  return text;
}

// The first 16 words of a block's schedule, big-endian.
void readBlock(const std::string& text, std::size_t block, std::uint32_t* w) {
  for (int i = 0; i < 16; ++i) {
    w[i] = 0;
    for (int b = 0; b < 4; ++b) {
      w[i] = (w[i] << 8) | static_cast<std::uint8_t>(text[block + 4 * i + b]);
    }
  }
}

template <std::size_t Bytes>
std::array<std::uint8_t, Bytes> digestOf(const std::uint32_t* h) {
  std::array<std::uint8_t, Bytes> digest{};
  for (std::size_t i = 0; i < Bytes; ++i) {
    digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  }
  return digest;
}

constexpr std::uint32_t kSha256Rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

}  // namespace

std::array<std::uint8_t, 20> sha1(std::string_view message) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const std::string text = padded(message);
  for (std::size_t block = 0; block < text.size(); block += 64) {
    std::uint32_t w[80];
    readBlock(text, block, w);
    for (int i = 16; i < 80; ++i) {
      w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f = 0;
      std::uint32_t k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t next = rotateLeft(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotateLeft(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  return digestOf<20>(h);
}

std::array<std::uint8_t, 32> sha256(std::string_view message) {
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const std::string text = padded(message);
  for (std::size_t block = 0; block < text.size(); block += 64) {
    std::uint32_t w[64];
    readBlock(text, block, w);
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 =
          rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 =
          rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t v[8];
    for (int i = 0; i < 8; ++i) {
      v[i] = h[i];
    }
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t e = v[4];
      const std::uint32_t a = v[0];
      const std::uint32_t t1 = v[7] +
                               (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) +
                               ((e & v[5]) ^ (~e & v[6])) + kSha256Rounds[i] + w[i];
      const std::uint32_t t2 = (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) +
                               ((a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]));
      for (int j = 7; j > 0; --j) {
        v[j] = v[j - 1];
      }
      v[4] += t1;
      v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) {
      h[i] += v[i];
    }
  }
  return digestOf<32>(h);
}

std::string hexDigits(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace vorlap::web
