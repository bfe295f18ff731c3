// settings.txt: each setting read from its line, and saved alone, the other lines kept.

#include "mapping/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace vorlap {
namespace {

TEST(SettingsFile, EachSettingIsSavedAloneAndTheOtherLinesKept) {
  testing::ScratchDirectory user("vorlap-settings");
  user.write(kSettingsFile, "# mine\nfollow the focused window: off\n");
  std::string error;
  ASSERT_TRUE(saveSetting(user.path(), kPhonePageSetting, true, &error)) << error;
  std::vector<std::string> problems;
  RememberedSettings read = readSettings(user.path(), &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(read.followFocus);
  EXPECT_TRUE(read.phonePage);
  EXPECT_EQ(user.read(kSettingsFile), "# mine\nfollow the focused window: off\nphone page: on\n");

  ASSERT_TRUE(saveSetting(user.path(), kPhonePageSetting, false, &error)) << error;
  read = readSettings(user.path(), nullptr);
  EXPECT_FALSE(read.followFocus);
  EXPECT_FALSE(read.phonePage);

  user.write(kSettingsFile, "Phone Page: ON\nphone page: maybe\n");
  EXPECT_TRUE(readSettings(user.path(), &problems).phonePage);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], user.path() + "/settings.txt line 2: phone page is on or off");
}

}  // namespace
}  // namespace vorlap
