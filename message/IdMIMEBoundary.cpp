/*
 * Keeps the boundaries of the nested multipart groups being read as a stack, innermost last, which
 * the push and pop methods grow and shrink as groups open and close. MatchLine tries a line
 * against every boundary on the stack, innermost first, and reports how deep the matching group
 * sits and whether the line closes it.
 */
#include "message/IdMIMEBoundary.h"

#include "message/MimeSyntax.h"
#include "platform/ByteText.h"

void TIdMIMEBoundary::PushBoundary(std::string_view boundary) {
  if (boundary.empty()) return;
  // Pushing the top's boundary again leaves a single entry, so one PopBoundary still removes that
  // group.
  if (!boundaries_.empty() && pochta::EqualsNoCase(boundaries_.back(), boundary)) return;
  boundaries_.emplace_back(boundary);
}

void TIdMIMEBoundary::PopBoundary() {
  if (!boundaries_.empty()) boundaries_.pop_back();
}

void TIdMIMEBoundary::PopBoundaries(int count) {
  for (; count > 0 && !boundaries_.empty(); --count) boundaries_.pop_back();
}

std::optional<TIdMIMEBoundary::Match> TIdMIMEBoundary::MatchLine(std::string_view line) const {
  if (!line.starts_with("--")) return std::nullopt;  // most lines, at the cost of two bytes
  const int count = Count();
  // Depth 0 reads the last entry: with 3 boundaries, depth 1 checks index 1 and depth 2 checks
  // index 0.
  for (int depth = 0; depth < count; ++depth) {
    const std::string& boundary = boundaries_[static_cast<std::size_t>(count - 1 - depth)];
    if (pochta::IsBoundaryLine(line, boundary)) return Match{depth, false};
    if (pochta::IsClosingBoundaryLine(line, boundary)) return Match{depth, true};
  }
  return std::nullopt;
}

std::string TIdMIMEBoundary::CurrentBoundary() const { return boundaries_.empty() ? std::string() : boundaries_.back(); }

std::string TIdMIMEBoundary::BoundaryFromContentType(std::string_view contentType) {
  return pochta::UpperCase(pochta::ParameterValue(contentType, "boundary"));
}
