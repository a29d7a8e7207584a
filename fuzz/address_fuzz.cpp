// Address parsing on any text, and the round trip of an item through its
// Text for every name and address that can come back by design.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "message/IdEMailAddress.h"
#include "net/IdException.h"
#include "platform/ByteText.h"

namespace {
constexpr std::string_view kAtoms = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~";

bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Trimmed and without runs of blanks: the parser trims and folds those.
bool Clean(const std::string& s) {
  if (pochta::Trim(s) != s) return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (Blank(s[i]) && Blank(s[i - 1])) return false;
  return true;
}

void CheckRoundTrip(std::string_view data) {
  const auto first = data.find('\0');
  if (first == std::string_view::npos) return;
  const auto second = data.find('\0', first + 1);
  if (second == std::string_view::npos) return;
  const std::string name(data.substr(0, first));
  const std::string local(data.substr(first + 1, second - first - 1));
  std::string domain;
  for (char c : data.substr(second + 1))
    if (c == '.' || kAtoms.find(c) != std::string_view::npos) domain += c;
  const std::string address = local + "@" + domain;
  if (!Clean(name) || !Clean(local) || (!name.empty() && name == pochta::UpperCase(address))) return;
  // A local part whose first special character is a dot is written unquoted.
  const auto special = local.find_first_not_of(kAtoms);
  if (special != std::string::npos && local[special] == '.' &&
      local.find_first_not_of(std::string(kAtoms) + ".", special) != std::string::npos)
    return;

  TIdEMailAddressItem item;
  item.SetName(name);
  item.SetAddress(address);
  const std::string text = item.Text();
  TIdEMailAddressItem back;
  back.SetText(text);  // must not raise
  if (back.Name() != name || back.Address() != address) {
    std::fprintf(stderr, "round trip of [%s] [%s] via [%s] gave [%s] [%s]\n", name.c_str(), address.c_str(),
                 text.c_str(), back.Name().c_str(), back.Address().c_str());
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  TIdEMailAddressItem item;
  try {
    item.SetText(text);
  } catch (const EIdEmailParseError&) {
  }
  TIdEMailAddressItem again;
  try {
    again.SetText(item.Text());
  } catch (const EIdEmailParseError&) {
  }

  TIdEMailAddressList list;
  try {
    list.SetAddressesText(text);
  } catch (const EIdEmailParseError&) {
  }
  TIdEMailAddressList reread;
  try {
    reread.SetAddressesText(list.AddressesText());
  } catch (const EIdEmailParseError&) {
  }

  CheckRoundTrip(text);
  return 0;
}
