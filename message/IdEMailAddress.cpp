#include "message/IdEMailAddress.h"

#include <algorithm>
#include <stdexcept>

#include "net/IdException.h"
#include "platform/ByteText.h"
#include "platform/CodePage.h"

using namespace pochta;

namespace {
constexpr std::string_view kAtomChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~";
constexpr std::string_view kNameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~ ";

bool AllIn(std::string_view text, std::string_view set) {
  return text.find_first_not_of(set) == std::string_view::npos;
}

// Escapes backslashes and double quotes. Multibyte characters are copied
// whole, since a trail byte may equal a backslash and must not be escaped.
// A lone lead byte is escaped as well, or the backslash put in front of a
// following quote would be read as its trail byte.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (const std::size_t length = CharLength(text, i); length > 1) {
      out += text.substr(i, length);
      i += length - 1;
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

bool ReadsEmpty(const TIdEMailAddressItem& item) {
  const std::string text = item.Text();
  const std::string_view trimmed = Trim(text);
  return trimmed.empty() || trimmed == "<>";
}

// The bytes that end a bare word of an item, and of a list.
constexpr std::string_view kItemStops = "(\"< @\t";
constexpr std::string_view kListStops = ":;(\", \t";

struct Stop {
  char byte;
  std::string_view before;  // the text up to it
};

// Takes the text up to the next of `stops`, and that byte, from the front of
// `in`; nothing when none is left.
std::optional<Stop> TakeToStop(std::string_view& in, std::string_view stops) {
  const std::size_t at = FindAnyOf(in, stops);
  if (at == npos) return std::nullopt;
  const Stop stop{in[at], in.substr(0, at)};
  in.remove_prefix(at + 1);
  return stop;
}

// Drops the byte a backslash escapes, if there is one. One byte even before
// a multibyte character: the writer escapes only a lead byte that stands
// alone, and the byte after it may look like a trail byte.
void SkipEscaped(std::string_view& in) { in.remove_prefix(std::min<std::size_t>(1, in.size())); }

// Reads one address item from the front of a cursor, word by word. The name
// and the address grow as it goes, so that a parse error keeps what was read.
// It reads the display name, then the local part after "<", then the domain
// after "@"; a comment or quoted string may come up in any of them.
class ItemReader {
public:
  ItemReader(std::string_view in, std::string& name, std::string& address)
      : in_(in), name_(name), address_(address) {}

  void Read() {
    while (ReadWord()) {
    }
    // The rest of an address written without brackets is address text.
    if (part_ != Part::Name && !bracketed_) address_ += Trim(in_);
  }

private:
  enum class Part { Name, LocalPart, Domain };

  bool ReadWord() {
    switch (part_) {
      case Part::Name: return ReadNameWord();
      case Part::LocalPart: return ReadLocalWord();
      case Part::Domain: return ReadDomainWord();
    }
    return false;
  }

  bool ReadNameWord() {
    const auto stop = TakeToStop(in_, kItemStops);
    if (!stop) return false;
    const std::string_view before = stop->before;
    switch (stop->byte) {
      case ' ':
      case '\t':
        // A run of blanks in the name becomes its first blank.
        if (!before.empty()) {
          name_ += before;
          name_ += stop->byte;
        }
        break;
      case '"':
        // Text written against the opening quote belongs to the name.
        name_ += before;
        ReadQuoted();
        break;
      case '(':
        name_ += before;
        SkipComment();
        break;
      case '<':
        name_ += before;
        name_ = std::string(Trim(name_));
        bracketed_ = true;
        part_ = Part::LocalPart;
        break;
      case '@':
        if (bracketed_) throw EIdEmailParseError();
        address_ += before;
        address_ += '@';
        part_ = Part::Domain;
        break;
    }
    return true;
  }

  // Inside the brackets, before the "@": blanks are part of the local part.
  bool ReadLocalWord() {
    const auto stop = TakeToStop(in_, "\"(@>");
    if (!stop) return false;
    const std::string_view before = stop->before;
    switch (stop->byte) {
      case '"':
        address_ += Trim(before);
        ReadQuoted();
        break;
      case '(':
        address_ += Trim(before);
        SkipComment();
        break;
      case '@':
        address_ += before;
        address_ += '@';
        part_ = Part::Domain;
        break;
      case '>':
        address_ += Trim(before);
        part_ = Part::Name;
        break;
    }
    return true;
  }

  // Blanks in a domain are dropped: without brackets every one, within them
  // those around the dots, and there only ">" ends the domain.
  bool ReadDomainWord() {
    const auto stop = TakeToStop(in_, bracketed_ ? ".>(" : ".( ");
    if (!stop) return false;
    const std::string_view before = stop->before;
    switch (stop->byte) {
      case ' ':
        address_ += Trim(before);
        break;
      case '.':
        address_ += bracketed_ ? Trim(before) : before;
        address_ += '.';
        if (bracketed_) SkipBlanks(in_);
        break;
      case '(':
        address_ += Trim(before);
        SkipComment();
        break;
      case '>':
        address_ += Trim(before);
        part_ = Part::Name;
        break;
    }
    return true;
  }

  // After the opening quote, through the closing one. The quoted text goes to
  // the address once brackets were seen, else to the name; an escaped byte
  // goes to what is being read. Only the ends of the string are trimmed, not
  // the text next to an escaped byte. An unclosed quote ends the item.
  void ReadQuoted() {
    std::string& text = bracketed_ ? address_ : name_;
    std::string& escaped = part_ != Part::Name ? address_ : name_;
    for (bool atStart = true;; atStart = false) {
      const auto stop = TakeToStop(in_, "\"\\");
      if (!stop) {
        in_.remove_prefix(in_.size());
        return;
      }
      if (stop->byte == '"') {
        text += atStart ? Trim(stop->before) : TrimRight(stop->before);
        return;
      }
      escaped += atStart ? TrimLeft(stop->before) : stop->before;
      escaped += in_.substr(0, 1);
      SkipEscaped(in_);
    }
  }

  // After the opening parenthesis, through the one that closes it; comments
  // nest and a backslash escapes a byte. The text before a nested comment is
  // kept in the address when one is being read. An unclosed comment ends the
  // item.
  void SkipComment() {
    for (int depth = 1; depth > 0;) {
      const auto stop = TakeToStop(in_, "()\\");
      if (!stop) {
        in_.remove_prefix(in_.size());
        return;
      }
      if (stop->byte == '(') {
        ++depth;
        if (part_ != Part::Name) address_ += Trim(stop->before);
      } else if (stop->byte == ')') {
        --depth;
      } else {
        SkipEscaped(in_);
      }
    }
  }

  std::string_view in_;
  std::string& name_;
  std::string& address_;
  Part part_ = Part::Name;
  bool bracketed_ = false;  // a "<" was read; it stays so after the ">"
};

// A quoted string or comment of an address list, after its opening byte:
// the commas in it do not cut items. Unclosed, it runs to the end.
void SkipQuoted(std::string_view& in) {
  for (;;) {
    const auto stop = TakeToStop(in, "\"\\");
    if (!stop) {
      in.remove_prefix(in.size());
      return;
    }
    if (stop->byte == '"') return;
    SkipEscaped(in);
  }
}

void SkipListComment(std::string_view& in) {
  for (int depth = 1; depth > 0;) {
    const auto stop = TakeToStop(in, "()\\");
    if (!stop) {
      in.remove_prefix(in.size());
      return;
    }
    if (stop->byte == '(') ++depth;
    if (stop->byte == ')') --depth;
    if (stop->byte == '\\') SkipEscaped(in);
  }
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
  const std::string_view text = Trim(value);
  if (text.empty()) return;
  if (FindAnyOf(text, kItemStops) == npos) {
    address_ = text;
    return;
  }
  ItemReader(text, name_, address_).Read();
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
  if (FindAnyOf(value, kListStops) == npos) {
    // A lone word stays whatever it reads back as.
    Add()->SetText(value);
    return;
  }

  // An item whose text reads back empty or as "<>" is dropped again.
  auto addChecked = [&](std::string_view text) {
    TIdEMailAddressItem* item = Add();
    item->SetText(text);
    if (ReadsEmpty(*item)) items_.pop_back();
  };

  // The items are cut at the commas outside quoted strings and comments; a
  // group's name, up to its ":", is dropped, and its ";" ends an item.
  std::string_view in = value;
  const char* itemStart = in.data();
  while (const auto stop = TakeToStop(in, ":;(\",")) {
    const std::string_view item(itemStart, stop->before.data() + stop->before.size());
    switch (stop->byte) {
      case '"':
        SkipQuoted(in);
        break;
      case '(':
        SkipListComment(in);
        break;
      case ',':
        addChecked(item);
        itemStart = in.data();
        break;
      case ':':
        itemStart = in.data();
        break;
      case ';':
        if (!Trim(item).empty()) Add()->SetText(item);
        itemStart = in.data();
        break;
    }
  }
  const std::string_view last(itemStart, value.data() + value.size());
  if (!Trim(last).empty()) addChecked(last);
}
