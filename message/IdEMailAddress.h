#pragma once
// E-mail addresses: one address with its display name, and an ordered list
// of them read from and written to the text of an address header. The list
// owns its items; a message owns its single items and its lists.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TIdBaseComponent;

class TIdEMailAddressItem {
public:
  TIdEMailAddressItem() = default;

  const std::string& Address() const { return address_; }
  void SetAddress(std::string address) { address_ = std::move(address); }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // "Name <address>" and its relatives, quoted where the name or the local
  // part needs it; "" when there is no usable address and no name.
  std::string Text() const;
  // Parses any of the usual forms; raises EIdEmailParseError ("@ Outside
  // address") for an "@" after the bracketed address, keeping what was read.
  void SetText(std::string_view text);

  void Assign(const TIdEMailAddressItem& source);

private:
  std::string address_;
  std::string name_;
};

class TIdEMailAddressList {
public:
  explicit TIdEMailAddressList(TIdBaseComponent* owner = nullptr) : owner_(owner) {}
  TIdEMailAddressList(const TIdEMailAddressList&) = delete;
  TIdEMailAddressList& operator=(const TIdEMailAddressList&) = delete;

  TIdBaseComponent* Owner() const { return owner_; }

  // A new empty item at the end; the list owns it.
  TIdEMailAddressItem* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TIdEMailAddressItem& Items(int index);
  const TIdEMailAddressItem& Items(int index) const;
  void Delete(int index);
  void Clear() { items_.clear(); }
  // Copies the other list's items.
  void Assign(const TIdEMailAddressList& source);

  // The items' texts joined by ", ".
  std::string AddressesText() const;
  // Replaces the items by those of a comma-separated text with groups; items
  // that read back empty or as "<>" are dropped. A parse error propagates
  // and leaves the items added so far, including the failing one.
  void SetAddressesText(std::string_view text);

private:
  TIdBaseComponent* owner_;  // the holder of this list, recorded only
  std::vector<std::unique_ptr<TIdEMailAddressItem>> items_;
};
