/*
 * Checks that SetText splits at CR LF, LF or a lone CR, that one trailing break adds no empty
 * line, and that Text ends every line, the last one too, with CR LF.
 */
#include "platform/StringList.h"

#include <gtest/gtest.h>

using pochta::StringList;

TEST(StringList, SetTextCutsAtEveryKindOfLineBreak) {
  StringList l;
  l.SetText("a\r\nb\nc\rd\r\n\r\ne");
  EXPECT_EQ(l.Lines(), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  l.SetText("only\r\n");
  EXPECT_EQ(l.Count(), 1);
  l.SetText("");
  EXPECT_TRUE(l.Empty());
}

TEST(StringList, TextEndsEveryLineWithCrLf) {
  StringList l{"x", "", "y"};
  EXPECT_EQ(l.Text(), "x\r\n\r\ny\r\n");
  EXPECT_EQ(StringList().Text(), "");
  l.Insert(1, "w");
  l.Delete(0);
  EXPECT_EQ(l.Lines(), (std::vector<std::string>{"w", "", "y"}));
  EXPECT_EQ(l.IndexOf("y"), 2);
  EXPECT_THROW(l.Delete(3), std::out_of_range);
}
