// The paired phones as their file keeps them: the lines read back and the ones that are not a
// phone, and the bound on how many are kept, whether read or added.

#include "web/paired_devices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace vorlap::testing {
namespace {

using web::PairedDevices;

// A hash of its own for each `n`: 64 lower-case hexadecimal digits.
std::string hashNumber(int n) {
  char head[9];
  std::snprintf(head, sizeof head, "%08x", n);
  return head + std::string(56, 'a');
}

std::vector<std::string> hashesOf(const PairedDevices& devices) {
  std::vector<std::string> hashes;
  for (const web::PairedDevice& device : devices.list()) {
    hashes.push_back(device.hash);
  }
  return hashes;
}

TEST(PairedDevices, ReadsItsLinesAndReportsTheOnesThatAreNoPhone) {
  ScratchDirectory folder("vorlap-phones");
  folder.write("phones.txt", "# a comment\n" + hashNumber(1) + " 1700000000 192.168.1.20\n\n" +
                                 "abc123 1700000000 192.168.1.21\n" + hashNumber(2) +
                                 " soon 192.168.1.22\n" + hashNumber(3) +
                                 " 1700000000 192.168.1.300\n" + hashNumber(4) + " 1700000000\n" +
                                 hashNumber(5) + " 1700000005 10.0.0.5\r\n");
  const std::string file = folder.path() + "/phones.txt";
  PairedDevices devices;
  std::vector<std::string> problems;
  devices.load(file, &problems);
  std::vector<std::string> expected;
  for (int line : {4, 5, 6, 7}) {
    expected.push_back(file + " line " + std::to_string(line) +
                       ": not a paired phone (its hash, when it paired and from where)");
  }
  EXPECT_EQ(problems, expected);
  const std::vector<web::PairedDevice> read = devices.list();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].hash, hashNumber(1));
  EXPECT_EQ(read[0].address, "192.168.1.20");
  EXPECT_EQ(read[0].pairedAt, 1700000000);
  EXPECT_EQ(read[1].hash, hashNumber(5));
  EXPECT_EQ(read[1].address, "10.0.0.5");
}

// Of a file that lists more, the first kMost are read; each phone paired past kMost forgets
// the one paired longest ago, in memory and in the file.
TEST(PairedDevices, KeepsAtMostTheirBound) {
  ScratchDirectory folder("vorlap-phones");
  std::string many;
  const int listed = static_cast<int>(PairedDevices::kMost) + 8;
  for (int n = 0; n < listed; ++n) {
    many += hashNumber(n) + " 1700000000 192.168.1.20\n";
  }
  folder.write("many.txt", many);
  PairedDevices devices;
  std::vector<std::string> problems;
  devices.load(folder.path() + "/many.txt", &problems);
  EXPECT_TRUE(problems.empty());
  std::vector<std::string> first;
  for (int n = 0; n < static_cast<int>(PairedDevices::kMost); ++n) {
    first.push_back(hashNumber(n));
  }
  EXPECT_EQ(hashesOf(devices), first);

  const std::string file = folder.path() + "/added.txt";
  PairedDevices added;
  added.load(file, &problems);
  EXPECT_TRUE(problems.empty()) << "a missing file is no problem";
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i <= PairedDevices::kMost; ++i) {
    PairedDevices::Token token{};
    std::string error;
    ASSERT_TRUE(added.add(0x0100A8C0, &token, &error)) << i;
    EXPECT_TRUE(error.empty()) << error;
    tokens.push_back(web::tokenText(token));
  }
  EXPECT_EQ(added.list().size(), PairedDevices::kMost);
  EXPECT_FALSE(added.find(tokens.front())) << "the oldest kept";
  EXPECT_TRUE(added.find(tokens[1]));
  EXPECT_TRUE(added.find(tokens.back()));
  EXPECT_EQ(added.list().back().address, "192.168.0.1");
  PairedDevices reread;
  reread.load(file, &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(hashesOf(reread), hashesOf(added));
}

}  // namespace
}  // namespace vorlap::testing
