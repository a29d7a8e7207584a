/*
 * Tests the e-mail address item and list. The item side parses display text into a name and an
 * address, writes them back with quotes only where needed, and round-trips through Text and
 * SetText, on chosen and on random items. Parsed and Made build an item from either side, so each
 * test can compare Name, Address and Text. The list side reads comma-separated text with groups
 * and drops empty or domainless items. It keeps what was read when a parse fails, and Assign
 * leaves the copy independent of its source.
 */
#include "message/IdEMailAddress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/IdException.h"
#include "platform/ByteText.h"

namespace {
// Builds an item from display text; a parse exception from SetText passes straight to the calling
// test.
TIdEMailAddressItem Parsed(std::string_view text) {
  TIdEMailAddressItem item;
  item.SetText(text);
  return item;
}

// Builds an item from its parts, the side that Text() writes from.
TIdEMailAddressItem Made(std::string name, std::string address) {
  TIdEMailAddressItem item;
  item.SetName(std::move(name));
  item.SetAddress(std::move(address));
  return item;
}

// Gathers each item's address in list order, so a whole list is checked with one comparison.
std::vector<std::string> Addresses(const TIdEMailAddressList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Items(i).Address());
  return out;
}
}  // namespace

// readBack shows what survives parsing. Comments are dropped, a name-less address is written
// without brackets, and escaped quotes come back escaped.
TEST(EMailAddressItem, ParsesTheUsualFormsAndReadsThemBack) {
  struct Case {
    const char* text;
    const char* name;
    const char* address;
    const char* readBack;
  } cases[] = {
      {"John Smith <john@example.com>", "John Smith", "john@example.com", "John Smith <john@example.com>"},
      {"\"Smith, John\" <john@example.com>", "Smith, John", "john@example.com", "\"Smith, John\" <john@example.com>"},
      {"john@example.com (John Smith)", "", "john@example.com", "john@example.com"},
      {"John (the boss) <john@example.com>", "John", "john@example.com", "John <john@example.com>"},
      {"  <john@example.com>  ", "", "john@example.com", "john@example.com"},
      {"John.Smith@mail.example.com", "", "John.Smith@mail.example.com", "John.Smith@mail.example.com"},
      {"<\"john smith\"@example.com>", "", "john smith@example.com", "<\"john smith\"@example.com>"},
      {"\"John \\\"Q\\\" Public\" <jqp@example.com>", "John \"Q\" Public", "jqp@example.com",
       "\"John \\\"Q\\\" Public\" <jqp@example.com>"},
      {"Bob <>", "Bob", "", "Bob <>"},
      // A lone word without any special character is taken as the address.
      {"postmaster", "", "postmaster", ""},
      // An unterminated bracket drops what follows the last dot.
      {"John <john@example.com", "John", "john@example.", "John <john@example.>"},
      // Unbalanced comment and quote end the parse with what was collected.
      {"john@example.com (never closed", "", "john@example.com", "john@example.com"},
      {"\"never closed <john@example.com>", "", "", ""},
      // Text written against an opening quote is kept with what is being read.
      {"John\"Q\" <jq@example.com>", "JohnQ", "jq@example.com", "JohnQ <jq@example.com>"},
      {"<ab\"c d\"@example.com>", "", "abc d@example.com", "<\"abc d\"@example.com>"},
  };
  for (const auto& c : cases) {
    // Each expectation streams the input text, so a failure names its case.
    const TIdEMailAddressItem item = Parsed(c.text);
    EXPECT_EQ(item.Name(), c.name) << c.text;
    EXPECT_EQ(item.Address(), c.address) << c.text;
    EXPECT_EQ(item.Text(), c.readBack) << c.text;
  }
}

// An empty text means the item writes nothing. That happens for an address with no "@" when no
// name is given; when a name is given, it shows as "<>".
TEST(EMailAddressItem, QuotesNameAndLocalPartOnlyWhenTheyNeedIt) {
  struct Case {
    const char* name;
    const char* address;
    const char* text;
  } cases[] = {
      {"Bob", "", "Bob <>"},
      {"", "nodomain", ""},
      {"Bob", "nodomain", "Bob <>"},
      {"", "john smith@example.com", "<\"john smith\"@example.com>"},
      {"", "a\"b\\c@example.com", "<\"a\\\"b\\\\c\"@example.com>"},
      // The first non-atom character is a dot: no quotes, whatever follows.
      {"", "john.smith x@example.com", "john.smith x@example.com"},
      {"Dr. Who", "who@example.com", "\"Dr. Who\" <who@example.com>"},
      {"back\\slash", "b@example.com", "\"back\\\\slash\" <b@example.com>"},
      // A name that is just the address in capitals is left out.
      {"JOHN@EXAMPLE.COM", "john@example.com", "<john@example.com>"},
      {"a@b", "x@y", "\"a@b\" <x@y>"},
  };
  // The name and address are streamed together because either one alone may be empty.
  for (const auto& c : cases) EXPECT_EQ(Made(c.name, c.address).Text(), c.text) << c.name << " / " << c.address;
}

// The parse throws at the "@" of the word after ">", but the name and address read before it stay
// in the item.
TEST(EMailAddressItem, AtAfterTheBracketedAddressRaisesAndKeepsWhatWasRead) {
  TIdEMailAddressItem item;
  try {
    item.SetText("John <john@example.com> jane@example.com");
    FAIL() << "no exception";
  } catch (const EIdEmailParseError& e) {
    // The message text itself is checked, so changing it breaks this test.
    EXPECT_STREQ(e.what(), "@ Outside address");
  }
  EXPECT_EQ(item.Name(), "John");
  EXPECT_EQ(item.Address(), "john@example.com");
}

TEST(EMailAddressItem, TextRoundTripsForTrickyItems) {
  // These items hold characters with a meaning in address syntax: commas, quotes, brackets,
  // parentheses, backslashes, control characters, 8-bit bytes, an empty side and a second "@".
  const std::pair<const char*, const char*> items[] = {
      {"", "plain@example.com"},
      {"Two Words", "a@b.c"},
      {"Smith, John", "john@example.com"},
      {"O'Brien \"The Man\" (Jr.)", "ob@example.com"},
      {"tab\there", "t@example.com"},
      {"line\r\nbreak", "l@example.com"},
      {"trailing backslash\\", "tb@example.com"},
      {"\"", "q@example.com"},
      {"<not an address>", "real@example.com"},
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "ivan@example.ru"},
      {"", "\"quoted\" local@example.com"},
      {"Name", "with(paren@example.com"},
      {"Name", "weird<>@example.com"},
      {"Only Name", ""},
      {"", "@example.com"},
      {"x", "a@b@c.example"},
  };
  // Writes each item and reads the text back; the name and address must come back exactly.
  for (const auto& [name, address] : items) {
    const std::string text = Made(name, address).Text();
    const TIdEMailAddressItem back = Parsed(text);
    EXPECT_EQ(back.Name(), name) << text;
    EXPECT_EQ(back.Address(), address) << text;
  }
}

TEST(EMailAddressItem, TextRoundTripsForRandomItems) {
  // Names and local parts from every byte but NUL; a domain from atoms and
  // dots. Left out are the forms that cannot come back by design: blanks at
  // the ends or in runs (trimmed), a name that is the address in capitals,
  // and a local part whose first special character is a dot followed later
  // by another special character (it is written unquoted).
  std::mt19937 random(20260105);
  // The domain is drawn from these characters and dots, and a local part's first special character
  // is its first byte outside this set.
  const std::string atoms = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~";
  // Each byte is random one time in four, a special from the fixed list one time in four, and an
  // atom otherwise; pick 0 gives a byte, 1 a special, 2 or 3 an atom.
  auto randomText = [&](std::size_t maxLength) {
    std::string s;
    const std::size_t n = random() % (maxLength + 1);
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned pick = random() % 4;
      if (pick == 0)
        s += static_cast<char>(1 + random() % 255);
      else if (pick == 1)
        s += " \"\\()<>@,;:.\t"[random() % 13];
      else
        s += atoms[random() % atoms.size()];
    }
    // Trims the ends, then drops any byte at or below 32 that follows another, so "a \t b" becomes
    // "a b": the tab and the second blank follow a blank and go.
    std::string cleaned;
    for (char c : pochta::Trim(s))
      if (!(static_cast<unsigned char>(c) <= 32 && !cleaned.empty() && static_cast<unsigned char>(cleaned.back()) <= 32))
        cleaned += c;
    return cleaned;
  };
  int checked = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string local = randomText(12);
    // For example, "a.b c" is skipped, because its first special is the dot and a blank follows
    // it, while "a.b" and "a b" are kept.
    const std::size_t special = local.find_first_not_of(atoms);
    if (special != std::string::npos && local[special] == '.' &&
        local.find_first_not_of(atoms + ".", special) != std::string::npos)
      continue;
    std::string domain;
    // Domains are 1 to 12 characters long; the dot has two of the atoms.size()+2 slots, so it is
    // twice as likely as any one atom.
    for (std::size_t n = 1 + random() % 12; n > 0; --n) domain += (atoms + "..")[random() % (atoms.size() + 2)];
    const std::string address = local + "@" + domain;
    // The name is empty one time in four, so items written without a name are covered too.
    const std::string name = random() % 4 == 0 ? std::string() : randomText(20);
    if (!name.empty() && name == pochta::UpperCase(address)) continue;

    const std::string text = Made(name, address).Text();
    TIdEMailAddressItem back;
    // ASSERT stops at the first failing text instead of reporting every later round.
    ASSERT_NO_THROW(back.SetText(text)) << text;
    ASSERT_EQ(back.Name(), name) << text;
    ASSERT_EQ(back.Address(), address) << text;
    ++checked;
  }
  // The skips must not take most rounds: more than 1000 of the 3000 must have been checked.
  EXPECT_GT(checked, 1000);
}

// A group "Team: ...;" gives its members and drops its name. A comma inside quotes or a comment
// does not split items, and items without a domain or with an empty address are dropped.
TEST(EMailAddressList, ReadsCommaSeparatedTextWithGroupsAndDropsEmptyItems) {
  struct Case {
    const char* text;
    std::vector<std::string> addresses;
    const char* readBack;
  } cases[] = {
      {"Team: a@x.org, b@y.org;", {"a@x.org", "b@y.org"}, "a@x.org, b@y.org"},
      {"\"Smith, John\" <john@x.org>, b@y.org", {"john@x.org", "b@y.org"}, "\"Smith, John\" <john@x.org>, b@y.org"},
      {"a@x.org,,b@y.org", {"a@x.org", "b@y.org"}, "a@x.org, b@y.org"},
      {", ", {}, ""},
      {"", {}, ""},
      {"single", {"single"}, ""},
      {"a@x.org, nodomain, <>, b@y.org", {"a@x.org", "b@y.org"}, "a@x.org, b@y.org"},
      {"undisclosed-recipients:;", {}, ""},
      {"Team: a@x.org;, c@z.org", {"a@x.org", "c@z.org"}, "a@x.org, c@z.org"},
      {"a@x.org (Comment, with comma), b@y.org", {"a@x.org", "b@y.org"}, "a@x.org, b@y.org"},
      {"\"Back\\\"slash, ok\" <q@x.org>", {"q@x.org"}, "\"Back\\\"slash, ok\" <q@x.org>"},
      // An unclosed quote or comment runs to the end, commas and all.
      {"a@x.org, \"open, b@y.org", {"a@x.org"}, "a@x.org"},
      {"a@x.org, (open, b@y.org", {"a@x.org"}, "a@x.org"},
      {"a@x.org (c\\), d), b@y.org", {"a@x.org", "b@y.org"}, "a@x.org, b@y.org"},
  };
  for (const auto& c : cases) {
    TIdEMailAddressList list;
    // Each case starts from a new list, so nothing from an earlier case is kept.
    list.SetAddressesText(c.text);
    EXPECT_EQ(Addresses(list), c.addresses) << c.text;
    EXPECT_EQ(list.AddressesText(), c.readBack) << c.text;
  }
}

TEST(EMailAddressList, ParseErrorKeepsTheItemsReadSoFar) {
  TIdEMailAddressList list;
  list.SetAddressesText("old@x.org");
  EXPECT_THROW(list.SetAddressesText("a@x.org, John <j@x.org> k@y.org, c@z.org"), EIdEmailParseError);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0).Address(), "a@x.org");
  EXPECT_EQ(list.Items(1).Name(), "John");
  EXPECT_EQ(list.Items(1).Address(), "j@x.org");
}

// On writing, an item left empty by Add() still takes its place between commas.
TEST(EMailAddressList, WritesEveryItemEvenAnEmptyOneAndCopiesOnAssign) {
  TIdEMailAddressList list;
  list.Add()->SetText("a@x.org");
  list.Add();
  list.Add()->SetText("Bob <b@y.org>");
  EXPECT_EQ(list.AddressesText(), "a@x.org, , Bob <b@y.org>");

  TIdEMailAddressList copy;
  copy.Assign(list);
  // After Clear on the source, the copy still holds all three items, so Assign copied them.
  list.Clear();
  EXPECT_EQ(copy.AddressesText(), "a@x.org, , Bob <b@y.org>");
  copy.Delete(1);
  EXPECT_EQ(copy.AddressesText(), "a@x.org, Bob <b@y.org>");
  // After Delete(1), only indices 0 and 1 are left, so index 2 throws std::out_of_range.
  EXPECT_THROW(copy.Items(2), std::out_of_range);
}
