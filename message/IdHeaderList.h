#pragma once
// Mail header lines, one physical line per entry: lookup by name ignoring
// case, unfolding of continuation lines, and setting a header, with a long
// value split onto continuation lines. That split is exactly what gets sent.
//
// Unfolding joins a field's lines in one pass, and setting or removing a
// folded field takes its run of lines out and puts the new one in at once:
// hostile mail folds a field over 100,000 lines, and a cost per line that
// grew with the field would be paid on every fetch
// (bench/folded_header_bench states the cost per MB).

#include <memory>
#include <string>
#include <string_view>

#include "platform/StringList.h"

class TIdHeaderList : public pochta::StringList {
public:
  TIdHeaderList() = default;

  const std::string& NameSeparator() const { return nameSeparator_; }
  void SetNameSeparator(std::string separator) { nameSeparator_ = std::move(separator); }
  bool FoldOnSet() const { return foldOnSet_; }
  void SetFoldOnSet(bool fold) { foldOnSet_ = fold; }
  bool JoinContinuations() const { return joinContinuations_; }
  void SetJoinContinuations(bool join) { joinContinuations_ = join; }
  int FoldWidth() const { return foldWidth_; }
  void SetFoldWidth(int width) { foldWidth_ = width; }

  // Index of the first line with that name, ignoring case; -1 when none.
  int FindHeader(std::string_view name) const;
  // The upper-cased text before the line's first colon; "" without one.
  std::string NameOfLine(int index) const;
  // The value of the header starting at `index`, continuation lines joined;
  // "" for an index outside the list.
  std::string ValueOfLine(int index) const;
  std::string HeaderValue(std::string_view name) const;
  // Sets or replaces the first header of that name; an empty value removes it.
  void SetHeaderValue(std::string_view name, std::string_view value);
  void DeleteContinuationLines(int index);
  // The physical lines of the folded text. Every line after the first is a
  // continuation line, whatever line breaks the text held.
  std::unique_ptr<pochta::StringList> FoldHeaderLine(std::string_view text) const;
  // Replaces the line at `index` by the folded lines of `text`.
  void InsertFolded(std::string_view text, int index);

  // Inserts `breakText` after the break characters where the line passes
  // `maxColumn`, never inside double quotes.
  static std::string WrapHeaderText(std::string_view line, std::string_view breakText, std::string_view breakChars,
                                    int maxColumn);

private:
  std::string nameSeparator_ = ": ";
  bool foldOnSet_ = true;
  bool joinContinuations_ = true;
  int foldWidth_ = 78;
};
