#pragma once
// The system's table of media types and file name extensions
// (/etc/mime.types, as mail and desktop programs share it), read once.

#include <string>
#include <string_view>

// The first extension the table lists for a media type ("pdf" for
// "application/pdf; name=x"), without the dot; empty when it lists none.
std::string ExtensionOfMediaType(std::string_view mediaType);
// The media type of a file by its name's extension, ignoring case;
// "application/octet-stream" when the table does not know it.
std::string MediaTypeOfFileName(std::string_view name);
