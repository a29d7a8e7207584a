#pragma once
// Base64, UUE and XXE share one engine (each 3-byte group becomes 4 symbols
// from a set of 64); only the symbol table and the padding character differ.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "coders/IdCoder.h"

// Indexed by character code: the 6-bit value of that character, 255 for a
// character outside the alphabet (codes 0 and 128 to 255 always are).
using TIdDecodeTable = std::array<std::uint8_t, 256>;

// For a character that occurs twice the last position wins.
constexpr void BuildDecodeTable(std::string_view alphabet, TIdDecodeTable& table) {
  table.fill(255);
  for (std::size_t p = 0; p < alphabet.size(); ++p) {
    const auto code = static_cast<unsigned char>(alphabet[p]);
    if (code >= 1 && code <= 127) table[code] = static_cast<std::uint8_t>(p);
  }
}

constexpr TIdDecodeTable MakeDecodeTable(std::string_view alphabet) {
  TIdDecodeTable table{};
  BuildDecodeTable(alphabet, table);
  return table;
}

// A to Z, a to z, 0 to 9, "+" and "/": RFC 2045's alphabet, made of ranges.
// The SSSE3 steps map values to it and back by range, without look-ups: its
// encoding step is quicker than other alphabets', and only it has an SSSE3
// decoding step.
inline constexpr std::string_view RangeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr TIdDecodeTable RangeDecodeTable = MakeDecodeTable(RangeAlphabet);

// An alphabet and the characters of every 12-bit value in it, first one in
// the low byte: one look-up gives two output characters. Made at compile
// time, once per alphabet, so that an encoder is cheap to make.
struct EncodeTable {
  std::string_view alphabet;
  bool ranges;  // the alphabet is RangeAlphabet, which has a quicker SSSE3 step
  std::array<std::uint16_t, 4096> pairs;
};

constexpr EncodeTable MakeEncodeTable(std::string_view alphabet) {
  EncodeTable table{alphabet, alphabet == RangeAlphabet, {}};
  for (unsigned v = 0; v < 4096; ++v) {
    const auto first = static_cast<unsigned char>(alphabet[v >> 6]);
    const auto second = static_cast<unsigned char>(alphabet[v & 63]);
    table.pairs[v] = static_cast<std::uint16_t>(first | (second << 8));
  }
  return table;
}

class TIdEncoder3to4 : public TIdEncoder {
public:
  // Raises "Uneven size in Encode." for a limit that is not a multiple of 3
  // (NoByteLimit aside) before anything is read.
  std::string EncodeFromStream(pochta::Stream& source, std::int64_t byteLimit) override;

  // 64 characters; character i stands for the value i.
  std::string_view CodingTable() const { return table_->alphabet; }
  char FillChar() const { return fillChar_; }
  void SetFillChar(char fillChar) { fillChar_ = fillChar; }

protected:
  // The table must outlive the encoder (the tables are program-long constants).
  TIdEncoder3to4(const EncodeTable& table, char fillChar) : table_(&table), fillChar_(fillChar) {}

  // Encodes count bytes into ((count + 2) / 3) * 4 characters at out.
  void EncodeBlock(const unsigned char* in, std::size_t count, char* out) const;

private:
  const EncodeTable* table_;
  char fillChar_;
};

class TIdDecoder4to3 : public TIdDecoder {
public:
  // Raises "Uneven size in DecodeToStream." for a text whose length is not a
  // multiple of 4; nothing is written then.
  void DecodeInto(std::string_view text, pochta::Stream& destination) override;

  const TIdDecodeTable& DecodeTable() const { return decodeTable_; }
  char FillChar() const { return fillChar_; }
  void SetFillChar(char fillChar) { fillChar_ = fillChar; }

protected:
  // The table is copied: a decoder never reads a shared table while it works.
  TIdDecoder4to3(const TIdDecodeTable& decodeTable, char fillChar);

private:
  TIdDecodeTable decodeTable_;
  char fillChar_;
  bool rangeAlphabet_;  // the table is that of RangeAlphabet, which has an SSSE3 step
};
