#include "tests/app/FakeMailWindow.h"

#include <gtest/gtest.h>

using pochta::StringList;

// The commands' tests rely on the fake keeping the window's contract: the
// whole text holds stored lines, the displayed lines hold the wrapped ones.
TEST(FakeMailWindow, KeepsStoredLinesApartFromDisplayedOnes) {
  FakeMailWindow window;
  window.wrapWidth = 4;
  window.TypeText("abcdefghij\r\n\r\nxy");
  window.MemoAppendLines(StringList{"12345"});
  EXPECT_EQ(window.MemoText(), "abcdefghij\r\n\r\nxy\r\n12345\r\n");
  EXPECT_EQ(window.MemoDisplayedLines(), (StringList{"abcd", "efgh", "ij", "", "xy", "1234", "5"}));
  window.MemoClear();
  EXPECT_EQ(window.MemoText(), "");
}
