#pragma once
// The MIME boundaries of the multipart levels being read, innermost on top.
// The message owns one; its header mapping and the MIME part decoder push
// and pop it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TIdMIMEBoundary {
public:
  // An empty boundary, or one equal to the top ignoring case, changes nothing.
  void PushBoundary(std::string_view boundary);
  // Nothing on an empty stack.
  void PopBoundary();
  // "" on an empty stack.
  std::string CurrentBoundary() const;
  void ClearBoundaries() { boundaries_.clear(); }
  int Count() const { return static_cast<int>(boundaries_.size()); }

  // A line that is the boundary or the closing line of one of the groups
  // being read: `depth` 0 is the innermost group, 1 the one around it, ...
  // Every group counts, so that a group that never closes ends where its
  // parent's next part or closing line comes instead of swallowing them.
  struct Match {
    int depth;
    bool closing;
  };
  std::optional<Match> MatchLine(std::string_view line) const;
  // Pops that many groups, or as many as there are.
  void PopBoundaries(int count);

  // The boundary parameter of a Content-Type value in upper case, without
  // quotes, joined from numbered pieces and with %XX escapes decoded; ""
  // when there is none.
  static std::string BoundaryFromContentType(std::string_view contentType);

private:
  std::vector<std::string> boundaries_;  // top last
};
