#pragma once
// Encoded words in header values ("=?charset?B?...?=" and "=?charset?Q?...?="),
// the header text of addresses, the default header charset of the system
// locale, and (from JapaneseText.h) the conversions Japanese text needs.

#include <cstddef>
#include <string>
#include <string_view>

#include "coders/JapaneseText.h"

class TIdEMailAddressItem;
class TIdEMailAddressList;

// How header and body text travel; only iso2022jp changes anything here.
enum TTransfer { bit7, bit8, iso2022jp };

// The transfer form, encoding letter and charset for the system's language
// and code page.
void DefaultHeaderCharSet(TTransfer& transfer, char& encoding, std::string& charSet);
// The same for a language group as SystemLanguageGroup gives it and a code
// page. The charset names what the page's bytes are: UTF-8 text is labelled
// UTF-8 whatever the language (whose group still picks "B" or "Q"), a
// double-byte language keeps its usual set, and any other page names its
// own ("windows-1251", "KOI8-R"). Without a page the language alone
// decides, as for a windows-1252 system.
void DefaultHeaderCharSet(int languageGroup, int codePage, TTransfer& transfer, char& encoding,
                          std::string& charSet);
void DefaultHeaderCharSet(int languageGroup, TTransfer& transfer, char& encoding, std::string& charSet);

// The characters that must not appear bare in an address's display name.
inline constexpr std::string_view AddressSpecials = "\"(),.:;<>@[]\\";

// encoding: "Q" (either case) quoted, "8" no encoding, anything else Base64.
// Words holding a control character, a byte above 126 or one of the
// specials are encoded; runs of such words become one encoded text, split
// into encoded words of at most 75 columns joined by CR LF TAB.
std::string EncodeHeaderWords(std::string_view text, std::string_view specials, char encoding,
                              TTransfer transfer, std::string_view charSet);

// "name <address>": a name with bytes outside printable ASCII as encoded
// words, any other name quoted; the bare address when there is no name.
std::string EncodeAddressItem(const TIdEMailAddressItem& item, char encoding, TTransfer transfer,
                              std::string_view charSet);
// The items joined by ", "; folding is left to the header list.
std::string EncodeAddressList(const TIdEMailAddressList& list, char encoding, TTransfer transfer,
                              std::string_view charSet);

// The text with its encoded words decoded and converted from their charsets
// (ConvertFromCharset) into the system code page, or the page given; bare
// 8-bit text that is valid UTF-8 is converted from UTF-8 too. Adjacent
// words join without the blanks between them. Something that only looks
// like a word stays as it is. A Q word with "=" before two non-hex
// characters raises ConvertError.
std::string DecodeHeaderWords(std::string_view text);
std::string DecodeHeaderWords(std::string_view text, int codePage);
// The same, except that a word that cannot be decoded stays as it came and
// the words around it are still decoded. `lost`, when given, grows by the
// characters that the page lacks and that became a mark.
std::string DecodeHeaderWordsKeepingBroken(std::string_view text, std::size_t* lost = nullptr);
