/*
 * Keeps lines in a vector. Insert and Delete check the index and throw out_of_range, Text joins
 * the lines with CRLF after each, and SetText replaces them with the lines TakeLine splits off the
 * text.
 */
#include "platform/StringList.h"

#include <stdexcept>

#include "platform/ByteText.h"

namespace pochta {

void StringList::Insert(int index, std::string line) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) throw std::out_of_range("StringList::Insert: index out of range");
  lines_.insert(lines_.begin() + index, std::move(line));
}

void StringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("StringList::Delete: index out of range");
  lines_.erase(lines_.begin() + index);
}

void StringList::AddStrings(const StringList& other) {
  lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
}

int StringList::IndexOf(std::string_view line) const {
  // Exact byte comparison; the first match wins, -1 if none.
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i] == line) return static_cast<int>(i);
  return -1;
}

std::string StringList::Text() const {
  std::size_t size = 0;
  // Two extra bytes per line for the CRLF, so the reserve matches the output.
  for (const auto& line : lines_) size += line.size() + 2;
  std::string out;
  out.reserve(size);
  for (const auto& line : lines_) {
    out += line;
    // The last line also ends in CRLF: {"a", "b"} gives "a\r\nb\r\n", an empty list "".
    out += "\r\n";
  }
  return out;
}

void StringList::SetText(std::string_view text) {
  // Replaces every line; empty text leaves the list empty.
  lines_.clear();
  while (!text.empty()) lines_.emplace_back(pochta::TakeLine(text));
}

}  // namespace pochta
