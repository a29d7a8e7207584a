// The part coder framework: the registries' lookups and the bases' duties.

#include "coders/IdMessageCoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "message/IdMessage.h"
#include "net/IdException.h"
#include "platform/Stream.h"
#include "tests/support/FakeMessageCoders.h"
#include "tests/support/TempDir.h"

using pochta::MemoryStream;

namespace {

// Recognises lines that start with its prefix; its decoders copy lines up to ".".
class PrefixDecoder : public TIdMessageDecoder {
public:
  PrefixDecoder(TIdBaseComponent* owner, std::string name) : TIdMessageDecoder(owner), kind(std::move(name)) {}
  // Copies each line with "\n" appended. Only a "." line sets endOfMessage; if the source runs out
  // first, the call returns with endOfMessage untouched.
  std::unique_ptr<TIdMessageDecoder> ReadPartBody(pochta::Stream& destination, bool& endOfMessage) override {
    for (std::string line = ReadLine(); line != "."; line = ReadLine()) {
      destination.WriteString(line + "\n");
      // The exhaustion check comes after the write, so the line read last is still kept. An empty
      // source yields one empty line, giving "\n".
      if (SourceExhausted()) return nullptr;
    }
    endOfMessage = true;
    return nullptr;
  }
  std::string kind;
};

class PrefixDecoderInfo : public TIdMessageDecoderInfo {
public:
  PrefixDecoderInfo(std::string prefix, std::string kind) : prefix_(std::move(prefix)), kind_(std::move(kind)) {}
  std::unique_ptr<TIdMessageDecoder> RecognizeStart(TIdMessage& message, std::string_view line) override {
    if (!line.starts_with(prefix_)) return nullptr;
    return std::make_unique<PrefixDecoder>(&message, kind_);
  }

private:
  std::string prefix_, kind_;
};

std::string KindOf(const std::unique_ptr<TIdMessageDecoder>& decoder) {
  // The downcast relies on every decoder in these tests coming from PrefixDecoderInfo; a null
  // decoder maps to "none".
  return decoder ? static_cast<PrefixDecoder&>(*decoder).kind : "none";
}

// The registries here start without a MIME encoder, as the next test shows, so the only encoder
// names that exist are the ones added below.
TEST(MessageCoderRegistry, EncoderLookupIgnoresCaseAndTheFirstOfANameWins) {
  FakeMessageCoders registries(false);
  // Each call passes ownership of a new encoder info to the registry and returns the raw pointer,
  // so lookups can be checked by identity rather than by value.
  auto add = [](const char* name) {
    auto kind = std::make_unique<FakeEncoderInfo>();
    TIdMessageEncoderInfo* added = kind.get();
    TIdMessageEncoderList::AddEncoderInfo(name, std::move(kind));
    return added;
  };
  TIdMessageEncoderInfo* mime = add("MIME");
  TIdMessageEncoderInfo* uue = add("UUE");
  // "uue" differs from "UUE" only in case, so it counts as the same name; lookups must still
  // return the info added first.
  add("uue");
  TIdMessageEncoderInfo* xxe = add("XXE");

  const struct {
    const char* name;
    TIdMessageEncoderInfo* kind;
  } cases[] = {{"MIME", mime}, {"uue", uue}, {"Uue", uue}, {"UUE", uue}, {"xXe", xxe}};
  for (const auto& c : cases) EXPECT_EQ(&TIdMessageEncoderList::EncoderInfoByName(c.name), c.kind) << c.name;

  // Lookup neither trims nor falls back: an empty name and "MIME " with a trailing blank fail
  // exactly like an unknown name, and the name is appended to the error text.
  for (const char* unknown : {"BASE64", "", "MIME "}) {
    try {
      TIdMessageEncoderList::EncoderInfoByName(unknown);
      ADD_FAILURE() << "found " << unknown;
    } catch (const EIdException& failure) {
      EXPECT_EQ(std::string(failure.what()), std::string("Message encoder not found: ") + unknown);
    }
  }
}

TEST(MessageCoderRegistry, WithoutAMimeEncoderNoMessageCanBeMade) {
  FakeMessageCoders registries(false);
  try {
    // Making a message needs the "MIME" encoder, so with the registry empty the constructor itself
    // throws.
    TIdMessage message;
    FAIL() << "a message was made";
  } catch (const EIdException& failure) {
    EXPECT_STREQ(failure.what(), "Message encoder not found: MIME");
  }
}

TEST(MessageCoderRegistry, TheFirstRegisteredDecoderKindThatRecognisesALineWins) {
  FakeMessageCoders registries;
  TIdMessage message;
  // An empty decoder registry makes FindPartDecoder return null rather than throw.
  EXPECT_EQ(TIdMessageDecoderList::FindPartDecoder(message, "begin 644 a"), nullptr) << "no kind registered";

  TIdMessageDecoderList::AddDecoderInfo("MIME", std::make_unique<PrefixDecoderInfo>("--", "mime"));
  TIdMessageDecoderList::AddDecoderInfo("UUE", std::make_unique<PrefixDecoderInfo>("begin", "uue"));
  // The "" prefix matches every line, so order decides: "--=_B1" matches both "--" and "" yet
  // yields "mime", because MIME was registered first.
  TIdMessageDecoderList::AddDecoderInfo("ALL", std::make_unique<PrefixDecoderInfo>("", "all"));

  const struct {
    const char* line;
    const char* kind;
  } cases[] = {{"--=_B1", "mime"}, {"begin 644 a.txt", "uue"}, {"plain text", "all"}};
  for (const auto& c : cases) {
    const auto decoder = TIdMessageDecoderList::FindPartDecoder(message, c.line);
    EXPECT_EQ(KindOf(decoder), c.kind) << c.line;
    if (decoder) {
      EXPECT_EQ(decoder->Owner(), &message);
    }
  }
}

TEST(MessageCoderRegistry, ExchangeSetsARegistryAsideAndBack) {
  FakeMessageCoders outer;
  TIdMessageEncoderList::AddEncoderInfo("TESTONLY", std::make_unique<FakeEncoderInfo>());
  TIdMessageEncoderInfo* kind = &TIdMessageEncoderList::EncoderInfoByName("TESTONLY");
  {
    // The inner instance sets aside the registries registered above while it lives; its
    // destruction puts them back, and the same info pointer is found again.
    FakeMessageCoders registries;
    EXPECT_THROW(TIdMessageEncoderList::EncoderInfoByName("TESTONLY"), EIdException);
  }
  EXPECT_EQ(&TIdMessageEncoderList::EncoderInfoByName("TESTONLY"), kind);
}

// Counts the streams freed, to show that a decoder frees its source.
class CountedStream : public MemoryStream {
public:
  CountedStream(std::string bytes, int& freed) : MemoryStream(std::move(bytes)), freed_(freed) {}
  ~CountedStream() override { ++freed_; }

private:
  // A reference, so the count survives the stream; the counter is declared before the decoder that
  // owns the stream.
  int& freed_;
};

TEST(MessageDecoder, StartsEmptyReadsItsOwnedSourceAndFreesIt) {
  int freed = 0;
  MemoryStream body;
  bool endOfMessage = false;
  {
    // A null owner is accepted for a decoder used on its own.
    PrefixDecoder decoder(nullptr, "test");
    EXPECT_EQ(decoder.PartKind(), pkNone);
    EXPECT_TRUE(decoder.PartHeaders().Empty());
    EXPECT_EQ(decoder.PartFileName(), "");

    // The decoder owns the source from here on: it is freed only when the decoder is destroyed,
    // which is why freed is still 0 after the read.
    decoder.SetSourceStream(std::make_unique<CountedStream>("one\r\ntwo\n.\r\nafter\r\n", freed));
    EXPECT_EQ(decoder.ReadPartBody(body, endOfMessage), nullptr);
    EXPECT_EQ(freed, 0);
  }
  // CRLF and LF lines both come out ending in "\n". The "after" line beyond "." is never copied.
  EXPECT_EQ(body.Bytes(), "one\ntwo\n");
  EXPECT_TRUE(endOfMessage);
  EXPECT_EQ(freed, 1);
}

TEST(MessageDecoder, ASourceInMemoryWithoutAClosingLineEnds) {
  const struct {
    const char* source;
    const char* body;
  } cases[] = {{"", "\n"}, {"one\r\n", "one\n"}, {"one\r\n\r\n", "one\n\n"}, {"one\r\ntwo", "one\ntwo\n"}};
  for (const auto& c : cases) {
    PrefixDecoder decoder(nullptr, "test");
    decoder.SetSourceStream(std::make_unique<MemoryStream>(c.source));
    MemoryStream body;
    bool endOfMessage = false;
    EXPECT_EQ(decoder.ReadPartBody(body, endOfMessage), nullptr);
    EXPECT_EQ(body.Bytes(), c.body) << c.source;
    EXPECT_FALSE(endOfMessage) << c.source;
  }
}

TEST(MessageEncoder, EncodeFileEncodesTheWholeFileAndAMissingFileFails) {
  TempDir dir;
  // The explicit length of 12 keeps the embedded NUL, which the C-string constructor would stop
  // at.
  WriteWholeFile(dir.File("a.txt"), std::string("line\r\n\0bytes", 12));
  FakeEncoder encoder;
  // The default mode 660 is the one that appears in the UUE "begin 660" lines.
  EXPECT_EQ(encoder.PermissionCode(), 660);
  encoder.SetFilename("shown.txt");

  MemoryStream out;
  encoder.EncodeFile(dir.File("a.txt"), out);
  // The set filename, a "|" and the raw bytes make 10 + 12 = 22 bytes; the name on disk, "a.txt",
  // is not used.
  EXPECT_EQ(out.Bytes(), std::string("shown.txt|line\r\n\0bytes", 22));

  MemoryStream none;
  // A missing file throws before anything is written to the output.
  EXPECT_THROW(encoder.EncodeFile(dir.File("missing.txt"), none), pochta::FileError);
  EXPECT_EQ(none.Bytes(), "");
}

}  // namespace
