#pragma once
// The MIME boundaries of the multipart levels being read, innermost on top.
// The message owns one; its header mapping and the MIME part decoder push
// and pop it.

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

  // The boundary parameter of a Content-Type value in upper case, without
  // quotes, joined from numbered pieces and with %XX escapes decoded; ""
  // when there is none.
  static std::string BoundaryFromContentType(std::string_view contentType);

private:
  std::vector<std::string> boundaries_;  // top last
};
