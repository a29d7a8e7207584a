#include "message/IdEMailAddress.h"

#include <stdexcept>

#include "message/IdGlobal.h"
#include "net/IdException.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

namespace {
constexpr std::string_view kAtomChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~";
constexpr std::string_view kNameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~ ";

bool AllIn(std::string_view text, std::string_view set) {
  return text.find_first_not_of(set) == std::string_view::npos;
}

// Backslash before each backslash and double quote. A double-byte character
// is copied whole, so that a trail byte that looks like a backslash is not
// escaped in the middle of it. A stray lead byte gets a backslash too: else
// the backslash written before a quote after it would pair with it.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (CharLengthAt(text, i) == 2) {
      out += c;
      out += text[++i];
      continue;
    }
    if (IsSystemLeadByte(static_cast<unsigned char>(c))) {
      out += '\\';
      out += c;
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string AddressPart(const std::string& address, bool hasName) {
  if (address.empty()) return hasName ? "<>" : "";
  std::string local, domain;
  if (const auto at = address.rfind('@'); at != std::string::npos) {
    local = address.substr(0, at);
    domain = address.substr(at);
  }
  const auto special = local.find_first_not_of(kAtomChars);
  if (special == std::string::npos || local[special] == '.') {
    std::string plain = local + domain;
    return hasName ? "<" + plain + ">" : plain;
  }
  return "<\"" + Escape(local) + "\"" + domain + ">";
}

std::string_view TrimLeftView(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 32) ++b;
  return s.substr(b);
}

bool ReadsEmpty(const TIdEMailAddressItem& item) {
  const std::string text = Trim(item.Text());
  return text.empty() || text == "<>";
}
}  // namespace

std::string TIdEMailAddressItem::Text() const {
  const std::string addressPart = AddressPart(address_, !name_.empty());
  if (name_.empty() || name_ == UpperCase(address_)) return addressPart;
  if (AllIn(name_, kNameChars)) return name_ + " " + addressPart;
  // Appended in place: g++ 12 misreads "\"" + std::string&& as overlapping copies (-Wrestrict).
  std::string quoted = "\"";
  quoted += Escape(name_);
  quoted += "\" ";
  quoted += addressPart;
  return quoted;
}

void TIdEMailAddressItem::SetText(std::string_view value) {
  address_.clear();
  name_.clear();
  const std::string whole = Trim(value);
  if (whole.empty()) return;
  if (FindFirstOf("(\"< @\t", whole) == 0) {
    address_ = whole;
    return;
  }

  std::string_view s = whole;
  int depth = 0;
  bool inQuotes = false, inAddress = false, inBrackets = false, afterAt = false;
  // Only the ends of a quoted string are trimmed, not the text next to an
  // escaped character inside it.
  bool quoteStart = false;

  for (;;) {
    std::string_view set;
    if (depth > 0)
      set = "()\\";
    else if (inQuotes)
      set = "\"\\";
    else if (afterAt && inBrackets)
      set = ".>(";
    else if (afterAt)
      set = ".( ";
    else if (inAddress)
      set = "\"(@>";
    else
      set = "(\"< @\t";
    const std::size_t p = FindFirstOf(set, s);
    if (p == 0) break;
    const char c = s[p - 1];
    const std::string_view prefix = s.substr(0, p - 1);

    switch (c) {
      case ' ':
      case '\t':
        if (p > 1) {
          if (afterAt) {
            address_ += Trim(prefix);
          } else {
            name_ += prefix;
            name_ += c;
          }
        }
        s.remove_prefix(p);
        break;
      case '"':
        if (inQuotes) {
          (inBrackets ? address_ : name_) += quoteStart ? Trim(prefix) : TrimRight(prefix);
          inQuotes = false;
        } else {
          // Text written against the opening quote belongs to what is being read.
          if (p > 1) {
            if (inAddress)
              address_ += Trim(prefix);
            else
              name_ += prefix;
          }
          inQuotes = true;
          quoteStart = true;
        }
        s.remove_prefix(p);
        break;
      case '(':
        ++depth;
        if (p > 1) {
          if (inAddress)
            address_ += Trim(prefix);
          else if (depth == 1)
            name_ += prefix;
        }
        s.remove_prefix(p);
        break;
      case ')':
        --depth;
        s.remove_prefix(p);
        break;
      case '.':
        if (inBrackets) {
          address_ += Trim(prefix);
          address_ += '.';
          s = TrimLeftView(s.substr(p));
        } else {
          address_ += prefix;
          address_ += '.';
          s.remove_prefix(p);
        }
        break;
      case '<':
        if (p > 1) name_ += prefix;
        name_ = Trim(name_);
        inBrackets = true;
        inAddress = true;
        s.remove_prefix(p);
        break;
      case '>':
        inAddress = false;
        afterAt = false;
        address_ += Trim(prefix);
        s.remove_prefix(p);
        break;
      case '@':
        afterAt = true;
        if (!inAddress && inBrackets) throw EIdEmailParseError();
        inAddress = true;
        address_ += prefix;
        address_ += '@';
        s.remove_prefix(p);
        break;
      case '\\':
        if (inQuotes) {
          std::string& target = inAddress ? address_ : name_;
          target += quoteStart ? TrimLeft(prefix) : std::string(prefix);
          if (p < s.size()) target += s[p];
          quoteStart = false;
        }
        s.remove_prefix(std::min(p + 1, s.size()));
        break;
      default:
        s.remove_prefix(p);  // not reached: every set member is handled above
        break;
    }
  }
  // The rest of an unclosed comment is comment text, not address.
  if (inAddress && !inBrackets && depth == 0) address_ += Trim(s);
}

void TIdEMailAddressItem::Assign(const TIdEMailAddressItem& source) {
  address_ = source.address_;
  name_ = source.name_;
}

TIdEMailAddressItem* TIdEMailAddressList::Add() {
  items_.push_back(std::make_unique<TIdEMailAddressItem>());
  return items_.back().get();
}

TIdEMailAddressItem& TIdEMailAddressList::Items(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TIdEMailAddressList: index out of range");
  return *items_[static_cast<std::size_t>(index)];
}

const TIdEMailAddressItem& TIdEMailAddressList::Items(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("TIdEMailAddressList: index out of range");
  return *items_[static_cast<std::size_t>(index)];
}

void TIdEMailAddressList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TIdEMailAddressList: index out of range");
  items_.erase(items_.begin() + index);
}

void TIdEMailAddressList::Assign(const TIdEMailAddressList& source) {
  if (&source == this) return;
  Clear();
  for (const auto& item : source.items_) Add()->Assign(*item);
}

std::string TIdEMailAddressList::AddressesText() const {
  std::string text;
  for (const auto& item : items_) {
    text += ", ";
    text += item->Text();
  }
  return text.size() >= 2 ? text.substr(2) : text;
}

void TIdEMailAddressList::SetAddressesText(std::string_view value) {
  Clear();
  if (Trim(value).empty()) return;
  std::string_view d = value;
  if (FindFirstOf(":;(\", \t", d) == 0) {
    // A lone word stays whatever it reads back as.
    Add()->SetText(TrimLeftView(d));
    return;
  }

  std::string current;
  int depth = 0;
  bool inQuotes = false;
  // An item whose text reads back empty or as "<>" is dropped again.
  auto addChecked = [&](std::string_view text) {
    TIdEMailAddressItem* item = Add();
    item->SetText(text);
    if (ReadsEmpty(*item)) items_.pop_back();
  };

  for (;;) {
    const std::string_view set = depth > 0 ? std::string_view("(\\)")
                                 : inQuotes ? std::string_view("\"\\")
                                            : std::string_view(":;(\", \t");
    const std::size_t p = FindFirstOf(set, d);
    if (p == 0) break;
    const char c = d[p - 1];
    const std::string_view prefix = d.substr(0, p - 1);
    switch (c) {
      case ' ':
      case '\t':
      case '"':
      case '(':
      case ')':
        if (c == '"') inQuotes = !inQuotes;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        current += d.substr(0, p);
        d.remove_prefix(p);
        break;
      case ',':
        current += prefix;
        addChecked(current);
        current.clear();
        d.remove_prefix(p);
        break;
      case ':':
        // The group name is dropped.
        current.clear();
        d.remove_prefix(p);
        break;
      case ';':
        current += prefix;
        if (!Trim(current).empty()) {
          Add()->SetText(TrimLeftView(current));
          current.clear();
        }
        d.remove_prefix(p);
        break;
      case '\\': {
        const std::size_t through = std::min(p + 1, d.size());
        current += d.substr(0, through);
        d.remove_prefix(through);
        break;
      }
      default:
        d.remove_prefix(p);  // not reached
        break;
    }
  }
  if (Trim(current).empty() && Trim(d).empty()) return;
  current += d;
  addChecked(TrimLeftView(current));
}
