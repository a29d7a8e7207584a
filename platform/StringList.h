#pragma once
// An ordered list of byte-text lines; header and address lists, message bodies
// and reply texts are all built on it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pochta {

class StringList {
public:
  StringList() = default;
  StringList(std::initializer_list<std::string> lines) : lines_(lines) {}
  virtual ~StringList() = default;
  StringList(const StringList&) = default;
  StringList& operator=(const StringList&) = default;
  StringList(StringList&&) = default;
  StringList& operator=(StringList&&) = default;

  int Count() const { return static_cast<int>(lines_.size()); }
  bool Empty() const { return lines_.empty(); }
  std::string& operator[](int index) { return lines_.at(static_cast<std::size_t>(index)); }
  const std::string& operator[](int index) const { return lines_.at(static_cast<std::size_t>(index)); }

  void Add(std::string line) { lines_.push_back(std::move(line)); }
  void Insert(int index, std::string line);
  void Delete(int index);
  void Clear() { lines_.clear(); }
  void AddStrings(const StringList& other);
  // Exact comparison; -1 when absent.
  int IndexOf(std::string_view line) const;

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines by the text cut at CR LF, lone LF or lone CR; a final
  // line break does not start another line.
  void SetText(std::string_view text);

  const std::vector<std::string>& Lines() const { return lines_; }
  std::vector<std::string>& Lines() { return lines_; }
  auto begin() { return lines_.begin(); }
  auto end() { return lines_.end(); }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

  bool operator==(const StringList& other) const { return lines_ == other.lines_; }

private:
  std::vector<std::string> lines_;
};

}  // namespace pochta
