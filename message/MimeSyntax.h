#pragma once
// The small pieces of MIME syntax that the part coders, the message reader
// and the writer share: boundary lines, header values and their parameters,
// and file names as a message gives them. Pure text functions, no state.

#include <string>
#include <string_view>

#include "platform/StringList.h"

namespace pochta {

// The line without the blanks and TABs after it: transport padding that a
// boundary line, a Base64 line or a header value may carry.
std::string_view TrimLineEnd(std::string_view line);
// "--" and the boundary, or "--", the boundary and "--", ignoring case and
// trailing blanks and TABs. An empty boundary matches no line: without a
// boundary in force a line "--" is a signature separator, not a part.
bool IsBoundaryLine(std::string_view line, std::string_view boundary);
bool IsClosingBoundaryLine(std::string_view line, std::string_view boundary);

// A file name as a message gives it, without the CR, LF and NUL bytes that
// could end or add a line where the name is written back.
std::string CleanFileName(std::string_view name);
// A parameter value between double quotes, its quotes and backslashes
// escaped and CR, LF and NUL dropped: what a writer puts after "filename=".
std::string QuotedParameter(std::string_view value);

// The value of a header's parameter of that name, ignoring case: a quoted
// value unquoted, an extended one (name*=charset'language'text) with its
// %XX escapes decoded and its charset converted into the system code page,
// one sent in numbered pieces (name*0, name*1*, ...) joined first. Only a
// parameter of its own counts, so "name=" inside another value is never
// taken for one; a parameter right after the media type without its ";"
// still counts. "" when there is none.
std::string ParameterValue(std::string_view value, std::string_view name);
// A header value without its parameters of that name (ignoring case), the
// others kept as they stand: a received attachment's Content-Type without
// the name and its disposition without the file name, which the message
// keeps as the attachment's Filename and the writer adds back.
std::string WithoutParameter(std::string_view value, std::string_view name);
// The text after the first occurrence of `key` anywhere in the value and
// the one character that follows it ("=" in a well-formed value); "" when
// there is none. A loose scan: it finds "NAME" inside "FILENAME" too.
std::string_view TextAfterKey(std::string_view value, std::string_view key);
// A quoted value up to its closing quote, a backslash taking the next
// character as it is; to the end when the quote never closes.
std::string Unquote(std::string_view quoted);

// "Name: value" as "Name=value", the blanks after the colon dropped; a line
// without a colon stays as it is.
std::string AsNameValue(std::string_view line);
// A media type other than text: image/*, application/*, message/* and the
// like. No type at all is text/plain; a multipart type is a group of parts
// (or, when it names no boundary, text that could not be split).
bool HoldsNoText(std::string_view contentType);
// "base64" or "quoted-printable": the encodings that may encode a body as a
// whole. A multipart body labelled 7bit, 8bit or binary is still read part
// by part.
bool EncodesAsAWhole(std::string_view transferEncoding);

// "Name: value" as header lines folded like a message's own header: a line
// break inside the value only ever starts a continuation line, so no value
// adds a part header line or ends the part header early.
StringList FoldedPartHeader(std::string_view name, std::string_view value);

}  // namespace pochta
