// The message units under a double-byte system code page (932, set by the
// test's environment): a trail byte that looks like a backslash or "@" is
// part of its character, never syntax.
#include <gtest/gtest.h>

#include "message/IdEMailAddress.h"
#include "message/IdGlobal.h"
#include "platform/CodePage.h"

using pochta::SystemHasLeadBytes;

namespace {
// Shift-JIS characters whose trail byte is 0x5C (backslash) or 0x40 ("@").
const std::string kHyou = "\x95\x5C";   // a table
const std::string kSo = "\x83\x5C";     // katakana so
const std::string kAtTrail = "\x81\x40";  // ideographic space
}  // namespace

TEST(DoubleByte, TheSystemCodePageHasLeadBytes) { ASSERT_TRUE(SystemHasLeadBytes()); }

TEST(DoubleByte, SearchesSkipTrailBytes) {
  EXPECT_EQ(FindText("\\", kHyou + "\\"), 3u);
  EXPECT_EQ(FindFirstOf("@\\", kSo + kAtTrail + "@"), 5u);
  // A stray lead byte before a quote leaves the quote a quote.
  EXPECT_EQ(FindFirstOf("\"", "\x95\""), 2u);
}

TEST(DoubleByte, AddressTextKeepsCharactersWholeAndRoundTrips) {
  struct Case {
    std::string name, address, text;
  } cases[] = {
      {kHyou + kSo, "a@example.jp", "\"" + kHyou + kSo + "\" <a@example.jp>"},
      {"x" + kHyou + "\"", "b@example.jp", "\"x" + kHyou + "\\\"\" <b@example.jp>"},
      {"", kSo + kAtTrail + "@example.jp", "<\"" + kSo + kAtTrail + "\"@example.jp>"},
      // A stray lead byte is escaped so that nothing after it joins it.
      {"y\x95", "c@example.jp", "\"y\\\x95\" <c@example.jp>"},
      {"/\x90\"", "d@example.jp", "\"/\\\x90\\\"\" <d@example.jp>"},
  };
  for (const auto& c : cases) {
    TIdEMailAddressItem item;
    item.SetName(c.name);
    item.SetAddress(c.address);
    EXPECT_EQ(item.Text(), c.text);
    TIdEMailAddressItem back;
    back.SetText(item.Text());
    EXPECT_EQ(back.Name(), c.name) << c.text;
    EXPECT_EQ(back.Address(), c.address) << c.text;
  }
}
