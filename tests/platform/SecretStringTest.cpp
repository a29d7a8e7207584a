// Secrets in memory: what a replaced, cleared or freed secret gives back to
// the heap holds none of its bytes.

#include "platform/SecretString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/FreedBytes.h"

namespace {

using pochta::SecretString;

const std::string kShort = "Zq7#Vw9!x";           // fits a string's inline buffer
const std::string kLong = "Lp4$Tn8&Rk2@Ym6*Hd";  // needs a buffer of its own

// Without this, a watch that saw nothing would let every other test pass.
TEST(FreedBytesWatch, SeesASecretInAFreedStringOrObject) {
  FreedBytesWatch watch({kShort, kLong});
  std::make_unique<std::string>(kShort).reset();  // the object, with its inline buffer
  EXPECT_EQ(watch.Sightings(), 1);
  { const std::string copy = kLong; }  // a buffer of its own
  EXPECT_EQ(watch.Sightings(), 2);
}

TEST(SecretString, WipeStringZeroesTheWholeBufferAndKeepsIt) {
  FreedBytesWatch watch({kLong});
  {
    std::string whole = kLong;
    std::string shortened = kLong;
    shortened.assign("ab");  // the rest of the old value stays past the end
    const std::size_t capacity = shortened.capacity();
    pochta::WipeString(whole);
    pochta::WipeString(shortened);
    EXPECT_TRUE(whole.empty());
    EXPECT_TRUE(shortened.empty());
    EXPECT_EQ(shortened.capacity(), capacity);
  }
  EXPECT_EQ(watch.Sightings(), 0);
}

TEST(SecretString, ReplacedCopiedAndFreedValuesLeaveNoBytesBehind) {
  const struct {
    const char* name;
    std::string first, second;
  } cases[] = {
      {"inline, then cleared", kShort, ""},
      {"shorter, in the same buffer", kLong, kShort},
      {"longer, in a new buffer", kShort, kLong},
      {"longer than a buffer of its own", kLong, kLong + kLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreedBytesWatch watch({c.first, c.second});
    auto secret = std::make_unique<SecretString>();
    secret->Set(c.first);
    auto copy = std::make_unique<SecretString>(*secret);
    secret->Set(c.second);
    *copy = *secret;
    EXPECT_EQ(secret->Value(), c.second);
    EXPECT_EQ(copy->Value(), c.second);
    secret.reset();
    copy.reset();
    EXPECT_EQ(watch.Sightings(), 0);
  }
}

TEST(SecretString, TakesAPieceOfItsOwnValue) {
  SecretString secret;
  secret.Set(kLong);
  secret.Set(std::string_view(secret.Value()).substr(4, 6));
  EXPECT_EQ(secret.Value(), kLong.substr(4, 6));
  const SecretString& same = secret;
  secret = same;
  EXPECT_EQ(secret.Value(), kLong.substr(4, 6));
}

}  // namespace
