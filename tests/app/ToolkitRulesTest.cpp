/*
 * Checks three text rules of the toolkit layer: when an error box adds a full stop, how an
 * application title comes from a program path, and where a program's directory ends. The last test
 * also reads the running test binary's own path.
 */
#include "app/ToolkitRules.h"

#include <gtest/gtest.h>

// The last byte is read unsigned and compared with the full stop's code 0x2E. Only a strictly
// greater code adds one, so blanks, commas, line breaks and the empty text stay as they are.
TEST(ToolkitRules, ErrorBoxAppendsAFullStopAfterCodesAboveIt) {
  struct Case {
    std::string message;
    std::string shown;
  } cases[] = {
      {"Read Timeout", "Read Timeout."},
      {"Connection Closed Gracefully.", "Connection Closed Gracefully."},
      {"Not Connected", "Not Connected."},
      {"Invalid Port Range (1 - 2)", "Invalid Port Range (1 - 2)"},  // ')' is 0x29
      {"Socket Error # 10061\r\nConnection refused", "Socket Error # 10061\r\nConnection refused."},
      {"code 550", "code 550."},
      {"ends in a blank ", "ends in a blank "},
      {"ends in a slash/", "ends in a slash/."},  // 0x2F, the first code above the full stop
      {"ends in a comma,", "ends in a comma,"},
      {"\xCE\xF8\xE8\xE1\xEA\xE0", "\xCE\xF8\xE8\xE1\xEA\xE0."},  // bytes above 0x7F count as unsigned
      {"line\r\n", "line\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

// The name starts after the last slash and stops at its first dot, so a leading dot gives an empty
// title. Case is folded only after that cut.
TEST(ToolkitRules, TitleIsTheFileNameUpToItsFirstDotWithOnlyTheFirstLetterCapital) {
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/pochta", "Pochta"},
      {"/opt/Mail.Tester.bin", "Mail"},
      {"/x/POCHTA", "Pochta"},
      {"/x/myTool-2", "Mytool-2"},
      {"pochta", "Pochta"},
      {"/x/.hidden", ""},
      {"/a.b/prog", "Prog"},  // a dot in a directory is not in the name
  };
  for (const auto& c : cases) EXPECT_EQ(ApplicationTitleOf(c.path), c.title) << c.path;
}

TEST(ToolkitRules, ProgramDirectoryEndsAtTheLastSlash) {
  EXPECT_EQ(DirectoryOf("/usr/local/bin/pochta"), "/usr/local/bin/");
  EXPECT_EQ(DirectoryOf("/pochta"), "/");
  EXPECT_EQ(DirectoryOf("pochta"), "");

  // These checks hold only for a binary named app_tests, and its path must come back absolute.
  const std::string self = ProgramFilePath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.front(), '/');
  EXPECT_TRUE(self.ends_with("/app_tests")) << self;
  EXPECT_EQ(ApplicationTitleOf(self), "App_tests");
}
