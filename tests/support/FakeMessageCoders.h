#pragma once
// Part coder kinds for tests that make messages before, or apart from, the
// real kinds: while a FakeMessageCoders lives, the program's registries are
// set aside for fresh ones holding a FakeEncoderInfo under each of "MIME",
// "UUE" and "XXE" (add more with the registries' class-level operations);
// the program's registries come back when it goes.

#include <memory>
#include <string>

#include "coders/IdMessageCoder.h"
#include "platform/Stream.h"

// Writes "<Filename>|" and then the source's bytes as they are.
class FakeEncoder : public TIdMessageEncoder {
public:
  void EncodePart(pochta::Stream& source, pochta::Stream& destination) override {
    source.SetPosition(0);
    destination.WriteString(Filename() + "|");
    char block[512];
    while (const std::size_t got = source.Read(block, sizeof block)) destination.Write(block, got);
  }
};

// Counts its PrepareMessageHeaders calls.
class FakeEncoderInfo : public TIdMessageEncoderInfo {
public:
  FakeEncoderInfo() : TIdMessageEncoderInfo(CreateMessageEncoder<FakeEncoder>) {}
  void PrepareMessageHeaders(TIdMessage&) override { ++prepared; }
  int prepared = 0;
};

class FakeMessageCoders {
public:
  explicit FakeMessageCoders(bool withEncoders = true)
      : decoders_(TIdMessageDecoderList::Exchange(std::make_unique<TIdMessageDecoderList>())),
        encoders_(TIdMessageEncoderList::Exchange(std::make_unique<TIdMessageEncoderList>())) {
    if (withEncoders)
      for (const char* name : {"MIME", "UUE", "XXE"})
        TIdMessageEncoderList::AddEncoderInfo(name, std::make_unique<FakeEncoderInfo>());
  }
  ~FakeMessageCoders() {
    TIdMessageDecoderList::Exchange(std::move(decoders_));
    TIdMessageEncoderList::Exchange(std::move(encoders_));
  }
  FakeMessageCoders(const FakeMessageCoders&) = delete;
  FakeMessageCoders& operator=(const FakeMessageCoders&) = delete;

private:
  std::unique_ptr<TIdMessageDecoderList> decoders_;
  std::unique_ptr<TIdMessageEncoderList> encoders_;
};
