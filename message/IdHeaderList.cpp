#include "message/IdHeaderList.h"

#include <iterator>
#include <vector>

#include "platform/ByteText.h"

using namespace pochta;

namespace {
bool IsContinuation(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// Cuts at every line break: CR LF, and a lone CR or LF too, since a receiver
// may take either as the end of a line. A value must never start a header
// line of its own: a piece after the first that does not begin with a blank
// or TAB gets a blank, and an empty one (which would end the header block)
// is dropped. Trailing blanks go from every piece.
std::unique_ptr<StringList> CutAtLineBreaks(std::string_view in) {
  auto pieces = std::make_unique<StringList>();
  while (!in.empty()) {
    const std::string_view piece = TrimRight(TakeLine(in));
    if (pieces->Empty())
      pieces->Add(std::string(piece));
    else if (IsContinuation(piece))
      pieces->Add(std::string(piece));
    else if (!piece.empty())
      pieces->Add(" " + std::string(piece));
  }
  return pieces;
}
}  // namespace

std::string TIdHeaderList::NameOfLine(int index) const {
  const std::string& line = (*this)[index];
  const std::string_view colon = TrimRight(nameSeparator_);
  const auto at = colon.empty() ? std::string::npos : line.find(colon);
  return at == std::string::npos ? std::string() : UpperCase(std::string_view(line).substr(0, at));
}

int TIdHeaderList::FindHeader(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (EqualsNoCase(NameOfLine(i), name)) return i;
  }
  return -1;
}

std::string TIdHeaderList::ValueOfLine(int index) const {
  if (index < 0 || index >= Count()) return {};
  const std::string& line = (*this)[index];
  const std::size_t start = NameOfLine(index).size() + 1;
  std::string value(Trim(start < line.size() ? std::string_view(line).substr(start) : std::string_view()));
  if (joinContinuations_) {
    // Appended in place: a field folded over many lines must cost no more
    // than its length.
    for (int j = index + 1; j < Count() && IsContinuation((*this)[j]); ++j) {
      const std::string_view piece = Trim((*this)[j]);
      if (piece.empty()) continue;
      if (!value.empty()) value += ' ';
      value += piece;
    }
  }
  return value;
}

std::string TIdHeaderList::HeaderValue(std::string_view name) const { return ValueOfLine(FindHeader(name)); }

void TIdHeaderList::SetHeaderValue(std::string_view name, std::string_view value) {
  int i = FindHeader(name);
  if (!value.empty()) {
    if (i < 0) {
      Add({});
      i = Count() - 1;
    }
    std::string line = std::string(name) + nameSeparator_ + std::string(value);
    if (foldOnSet_) {
      DeleteContinuationLines(i);
      InsertFolded(line, i);
    } else if (line.find_first_of("\r\n") == std::string::npos) {
      (*this)[i] = std::move(line);
    } else {
      // Unfolded, but a line break in the value still only starts a continuation line.
      const std::unique_ptr<StringList> cut = CutAtLineBreaks(line);
      std::vector<std::string>& pieces = cut->Lines();
      (*this)[i] = std::move(pieces[0]);
      Lines().insert(Lines().begin() + i + 1, std::make_move_iterator(pieces.begin() + 1),
                     std::make_move_iterator(pieces.end()));
    }
  } else if (i >= 0) {
    if (foldOnSet_) DeleteContinuationLines(i);
    Delete(i);
  }
}

void TIdHeaderList::DeleteContinuationLines(int index) {
  // One erase for the run: line by line, the rest of the list moves once per line.
  int end = index + 1;
  while (end < Count() && IsContinuation((*this)[end])) ++end;
  if (end > index + 1) Lines().erase(Lines().begin() + index + 1, Lines().begin() + end);
}

std::unique_ptr<StringList> TIdHeaderList::FoldHeaderLine(std::string_view text) const {
  return CutAtLineBreaks(WrapHeaderText(text, "\r\n ", "\t ,", foldWidth_));
}

void TIdHeaderList::InsertFolded(std::string_view text, int index) {
  const std::unique_ptr<StringList> pieces = FoldHeaderLine(text);
  if (pieces->Empty()) {
    Delete(index);
    return;
  }
  // The pieces go in at once: one at a time, each would move all after it.
  std::vector<std::string>& lines = pieces->Lines();
  (*this)[index] = std::move(lines[0]);
  Lines().insert(Lines().begin() + index + 1, std::make_move_iterator(lines.begin() + 1),
                 std::make_move_iterator(lines.end()));
}

std::string TIdHeaderList::WrapHeaderText(std::string_view line, std::string_view breakText,
                                          std::string_view breakChars, int maxColumn) {
  auto isBreakChar = [&](char c) { return breakChars.find(c) != npos; };
  auto isFoldBlank = [&](char c) { return isBreakChar(c) || c == '\r' || c == '\n'; };

  std::string result;
  long column = 1;            // of the next byte on the output line, from 1 as the width counts
  std::size_t next = 0;       // the next byte to look at
  std::size_t lineStart = 0;  // the first byte of the output line being built
  // Just past the last byte the line may end with; a line never ends with
  // its first byte, so anything up to lineStart + 1 means no place yet.
  std::size_t breakEnd = 0;
  bool inQuotes = false;

  while (next < line.size()) {
    const char c = line[next];
    bool existingBreak = false;
    // A multibyte character is stepped over whole (its bytes all count
    // towards the width): a fold never falls inside it.
    if (const std::size_t length = CharLength(line, next); length > 1) {
      next += length - 1;
      column += static_cast<long>(length - 1);
    } else if (!breakText.empty() && c == breakText[0]) {
      if (!inQuotes && StartsWithNoCase(line.substr(next), breakText)) {
        existingBreak = true;
        next += breakText.size() - 1;
        breakEnd = next + 1;
      }
    } else if (isBreakChar(c)) {
      if (!inQuotes) breakEnd = next + 1;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    }
    ++next;
    ++column;

    if (!inQuotes && (existingBreak || (column > maxColumn && breakEnd > lineStart + 1))) {
      column = static_cast<long>(next + 1 - breakEnd);
      result += line.substr(lineStart, breakEnd - lineStart);
      // The blanks after a fold are not looked at again: they start the next line.
      if (c != '"') {
        while (next < line.size() && isFoldBlank(line[next])) ++next;
      }
      if (!existingBreak && next + 1 < line.size()) result += breakText;
      lineStart = breakEnd;
      breakEnd = lineStart + 1;
    }
  }
  if (lineStart < line.size()) result += line.substr(lineStart);
  return result;
}
