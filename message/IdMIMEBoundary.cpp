#include "message/IdMIMEBoundary.h"

#include "message/MimeSyntax.h"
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
  return pochta::UpperCase(pochta::ParameterValue(contentType, "boundary"));
}
