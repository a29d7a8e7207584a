#include "message/IdHeaderList.h"

#include "platform/CodePage.h"
#include "platform/Text.h"

namespace {
bool IsContinuation(const std::string& line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }
}  // namespace

std::string TIdHeaderList::NameOfLine(int index) const {
  const std::string& line = (*this)[index];
  const std::string colon = TrimRight(nameSeparator_);
  const auto at = colon.empty() ? std::string::npos : line.find(colon);
  return at == std::string::npos ? std::string() : UpperCase(std::string_view(line).substr(0, at));
}

int TIdHeaderList::FindHeader(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(NameOfLine(i), name)) return i;
  }
  return -1;
}

std::string TIdHeaderList::ValueOfLine(int index) const {
  if (index < 0 || index >= Count()) return {};
  const std::string& line = (*this)[index];
  const std::size_t start = NameOfLine(index).size() + 1;
  std::string value = start < line.size() ? line.substr(start) : std::string();
  if (joinContinuations_) {
    for (int j = index + 1; j < Count() && IsContinuation((*this)[j]); ++j) value = Trim(value) + " " + Trim((*this)[j]);
  }
  return Trim(value);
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
    } else {
      (*this)[i] = std::move(line);
    }
  } else if (i >= 0) {
    if (foldOnSet_) DeleteContinuationLines(i);
    Delete(i);
  }
}

void TIdHeaderList::DeleteContinuationLines(int index) {
  while (index + 1 < Count() && IsContinuation((*this)[index + 1])) Delete(index + 1);
}

std::unique_ptr<StringList> TIdHeaderList::FoldHeaderLine(std::string_view text) const {
  const std::string w = WrapHeaderText(text, "\r\n ", "\t ,", foldWidth_);
  auto pieces = std::make_unique<StringList>();
  // Cut at every line break: CR LF, and a lone CR or LF too, since a
  // receiver may take either as the end of a line.
  std::size_t start = 0;
  auto addPiece = [&](std::size_t end) {
    std::string piece = TrimRight(std::string_view(w).substr(start, end - start));
    if (pieces->Empty()) {
      pieces->Add(std::move(piece));
      return;
    }
    // A value must never start a header line of its own: a piece after the
    // first that does not begin with a blank or TAB gets a blank, and an
    // empty one (which would end the header block) is dropped.
    if (piece.empty()) return;
    if (!IsContinuation(piece)) piece.insert(0, 1, ' ');
    pieces->Add(std::move(piece));
  };
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] != '\r' && w[i] != '\n') continue;
    addPiece(i);
    if (w[i] == '\r' && i + 1 < w.size() && w[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < w.size()) addPiece(w.size());
  return pieces;
}

void TIdHeaderList::InsertFolded(std::string_view text, int index) {
  const std::unique_ptr<StringList> pieces = FoldHeaderLine(text);
  if (pieces->Empty()) {
    Delete(index);
    return;
  }
  (*this)[index] = (*pieces)[pieces->Count() - 1];
  for (int k = pieces->Count() - 2; k >= 0; --k) Insert(index, (*pieces)[k]);
}

std::string TIdHeaderList::WrapHeaderText(std::string_view line, std::string_view breakText,
                                          std::string_view breakChars, int maxColumn) {
  // Positions count from 1 as in the folding rules; at(p) is the p-th byte.
  const std::size_t length = line.size();
  auto at = [&](std::size_t p) { return line[p - 1]; };
  auto isBreakChar = [&](char c) { return breakChars.find(c) != std::string_view::npos; };
  auto piece = [&](std::size_t from, std::size_t to) { return line.substr(from - 1, to - from + 1); };

  std::string result;
  long column = 1;
  std::size_t position = 1, lineStart = 1, breakPosition = 0;
  bool inQuotes = false, existingBreak = false;

  while (position <= length) {
    const char c = at(position);
    if (IsSystemLeadByte(static_cast<unsigned char>(c))) {
      ++position;
      ++column;
    } else if (!breakText.empty() && c == breakText[0]) {
      if (!inQuotes) {
        existingBreak = SameText(line.substr(position - 1, breakText.size()), breakText);
        if (existingBreak) {
          position += breakText.size() - 1;
          breakPosition = position;
        }
      }
    } else if (isBreakChar(c)) {
      if (!inQuotes) breakPosition = position;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    }
    ++position;
    ++column;

    if (!inQuotes && (existingBreak || (column > maxColumn && breakPosition > lineStart))) {
      column = static_cast<long>(position - breakPosition);
      result += piece(lineStart, breakPosition);
      if (c != '"') {
        while (position <= length && (isBreakChar(at(position)) || at(position) == '\r' || at(position) == '\n'))
          ++position;
      }
      if (!existingBreak && position < length) result += breakText;
      ++breakPosition;
      lineStart = breakPosition;
      existingBreak = false;
    }
  }
  if (lineStart <= length) result += piece(lineStart, length);
  return result;
}
