#pragma once
// The message digests MD4 (RFC 1320) and MD5 (RFC 1321). The MD4 class
// carries the chaining words, the 64-byte block, the padding and the length;
// MD5 replaces its rounds. MD5 is the one in use (the APOP login).

#include <array>
#include <cstdint>

#include "coders/IdHash.h"

class TIdHashMessageDigest : public TIdHash128 {};

class TIdHashMessageDigest4 : public TIdHashMessageDigest {
public:
  Digest HashValue(pochta::Stream& stream) override;

protected:
  // Folds block_ into state_.
  virtual void MDCoder();
  virtual std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z);
  virtual std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z);
  virtual std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z);

  // The block as sixteen little-endian words.
  std::uint32_t Word(int index) const;

  std::array<std::uint32_t, 4> state_{};
  std::array<std::uint8_t, 64> block_{};
};

class TIdHashMessageDigest5 : public TIdHashMessageDigest4 {
protected:
  void MDCoder() override;
  std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) override;
  std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) override;
  std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) override;
  virtual std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z);
};
