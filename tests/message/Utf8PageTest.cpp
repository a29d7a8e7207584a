// The text units under a UTF-8 system code page (65001, set by the test's
// environment): encoded words, addresses and searches never split a
// character, be it Cyrillic, CJK or a four-byte emoji.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "coders/IdCoderHeader.h"
#include "message/IdEMailAddress.h"
#include "message/IdGlobal.h"
#include "message/IdHeaderList.h"
#include "message/IdMessage.h"
#include "platform/CharsetConverter.h"
#include "platform/CodePage.h"

namespace {
const std::string kMixed = "Привет 日本語 \U0001F600 мир";

// Every character whole: UTF-8 that converts without a mark.
bool WholeUtf8(std::string_view text) { return pochta::ConvertBetweenPages(text, 65001, 65001).replaced == 0; }

std::vector<std::string> SplitAt(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size())
    pieces.push_back(text.substr(start, end - start));
  pieces.push_back(text.substr(start));
  return pieces;
}
}  // namespace

TEST(Utf8Page, TheSystemCodePageIsUtf8) {
  ASSERT_EQ(pochta::SystemCodePage(), 65001);
  EXPECT_TRUE(pochta::SystemHasLeadBytes());
}

TEST(Utf8Page, EncodedWordsEndOnlyBetweenCharacters) {
  // Runs of each script, long enough for many words, with the emoji at
  // every offset against the word's end.
  for (const std::string& unit : {std::string("Ж"), std::string("日"), std::string("\U0001F600"), kMixed}) {
    for (std::size_t lead = 0; lead < 4; ++lead) {
      std::string text(lead, 'x');
      for (int i = 0; i < 40; ++i) text += unit;
      for (const char letter : {'B', 'Q'}) {
        // Labelled ISO-8859-1 and read into windows-1252 only to have the bytes back.
        const std::string encoded = EncodeHeaderWords(text, "", letter, bit8, "ISO-8859-1");
        const std::vector<std::string> words = SplitAt(encoded, "\r\n\t");
        ASSERT_GT(words.size(), 1u);
        std::string decoded;
        for (const std::string& word : words) {
          EXPECT_LE(word.size(), 75u) << word;
          const std::string bytes = DecodeHeaderWords(word, 1252);
          EXPECT_TRUE(WholeUtf8(bytes)) << letter << " " << word;
          decoded += bytes;
        }
        EXPECT_EQ(decoded, text) << letter;
      }
    }
  }
}

TEST(Utf8Page, AddressesAndSearchesTakeCharactersWhole) {
  // U+0420 is D0 A0 and U+0440 D1 80: their continuation bytes are no syntax.
  const std::string name = "Р\"р" + kMixed + "\\";
  TIdEMailAddressItem item;
  item.SetName(name);
  item.SetAddress("user@example.org");
  EXPECT_EQ(item.Text(), "\"Р\\\"р" + kMixed + "\\\\\" <user@example.org>");
  TIdEMailAddressItem back;
  back.SetText(item.Text());
  EXPECT_EQ(back.Name(), name);
  EXPECT_EQ(back.Address(), "user@example.org");

  const std::string text = "日" + std::string("\xA5") + "本";  // a stray continuation byte after 日
  EXPECT_EQ(FindText("\xA5", text), 4u);
  EXPECT_EQ(FindText("本", text), 5u);
  EXPECT_EQ(FindFirstOf("\xA5\x97", text), 4u);
}

// What a message written here says of its text: the recipient must decode
// the same letters, so the header words and the body name UTF-8, and a body
// of 8-bit bytes says it is one.
TEST(Utf8Page, SentMailNamesItsCharacterSet) {
  TIdMessage message;
  message.SetSubject("Проверка");
  message.From().SetText("Анна <ann@example.org>");
  message.SetBody(pochta::StringList{"Привет, " + kMixed});
  const std::unique_ptr<TIdHeaderList> headers = message.ComposeHeaders();
  const std::string subject = headers->HeaderValue("Subject");
  EXPECT_TRUE(subject.starts_with("=?UTF-8?Q?")) << subject;
  EXPECT_EQ(DecodeHeaderWords(subject), "Проверка");
  EXPECT_TRUE(headers->HeaderValue("From").starts_with("=?UTF-8?Q?")) << headers->HeaderValue("From");
  EXPECT_EQ(headers->HeaderValue("Content-Type"), "text/plain; charset=\"UTF-8\"");
  EXPECT_EQ(headers->HeaderValue("Content-Transfer-Encoding"), "8bit");
  EXPECT_EQ(headers->HeaderValue("MIME-Version"), "1.0");

  // ASCII text needs no label, and a charset the sender gave stays.
  TIdMessage ascii;
  ascii.SetBody(pochta::StringList{"plain"});
  EXPECT_EQ(ascii.ComposeHeaders()->HeaderValue("Content-Type"), "");
  message.SetContentType("text/plain; charset=koi8-r");
  EXPECT_EQ(message.ComposeHeaders()->HeaderValue("Content-Type"), "text/plain; charset=koi8-r");
}
