#include "message/IdMIMEBoundary.h"

#include "platform/ByteText.h"

void TIdMIMEBoundary::PushBoundary(std::string_view boundary) {
  if (boundary.empty()) return;
  if (!boundaries_.empty() && pochta::EqualsNoCase(boundaries_.back(), boundary)) return;
  boundaries_.emplace_back(boundary);
}

void TIdMIMEBoundary::PopBoundary() {
  if (!boundaries_.empty()) boundaries_.pop_back();
}

std::string TIdMIMEBoundary::CurrentBoundary() const { return boundaries_.empty() ? std::string() : boundaries_.back(); }

std::string TIdMIMEBoundary::BoundaryFromContentType(std::string_view contentType) {
  constexpr std::string_view parameter = "BOUNDARY=";
  const std::string upper = pochta::UpperCase(contentType);
  // Only a parameter of its own counts: "boundary=" inside another value (a
  // file name, say) would cut the rest of the message at a line never sent.
  std::size_t at = 0;
  for (;; ++at) {
    at = upper.find(parameter, at);
    if (at == std::string::npos) return {};
    const std::string_view before = pochta::TrimRight(std::string_view(upper).substr(0, at));
    if (before.ends_with(';')) break;
  }
  std::string_view rest = std::string_view(upper).substr(at + parameter.size());
  if (rest.starts_with('"')) {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(rest.substr(0, rest.find(';')));
}
