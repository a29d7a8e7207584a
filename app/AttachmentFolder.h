#pragma once
// Received attachments kept where the user can find them. The reader
// decodes each attachment into a temporary file; a command moves it into
// the attachments folder under the name the message gives it, made safe
// first: a server chooses that name, and it must never reach a file outside
// the folder or replace one already there.

#include <string>
#include <string_view>

// The name a message gives an attachment (in the system code page), as a
// file name in the locale's character set: its last path element, without
// control characters, leading dots, dashes and blanks or trailing dots and
// blanks, at most 255 bytes with its extension kept. A name left empty or
// reserved (".", "..", CON, NUL, COM1 ...) becomes "attachment-N" with the
// extension the media type suggests.
std::string SafeAttachmentName(std::string_view name, std::string_view mediaType, int number);

// $XDG_DOWNLOAD_DIR/Pochta, else $HOME/Downloads/Pochta.
std::string DefaultAttachmentFolder();

// Moves the file `from` into `folder` (made, owner-only, when missing) as
// `name`, or as "name (2).ext", "name (3).ext" ... when an entry of that name
// is there: nothing in the folder is ever replaced or followed. A rename
// when both are on one file system, else a copy. Returns the new path; raises
// pochta::FileError, with no partial file left, when the file cannot be kept.
std::string MoveIntoFolder(const std::string& from, const std::string& folder, std::string_view name);
