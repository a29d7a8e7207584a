#pragma once
// The plain text an HTML mail body reads as, for a message that sends no
// text of its own beside it. libxml2 reads the markup as a browser would
// (broken markup included, every character reference decoded, nothing
// fetched, nothing printed); the layout is ours: blank runs collapse,
// blocks and rows start lines, paragraphs and headings stand apart by one
// empty line, list items are marked, link targets follow their text. What a
// reader never sees stays out: the head, scripts, styles, comments and
// elements hidden by their own markup.

#include <string>
#include <string_view>

// UTF-8 in, UTF-8 out, lines joined by '\n' with no line break at the end.
// Bytes that are no UTF-8 become U+FFFD. Any input gives whatever text it
// holds (nothing for empty or blank input); none makes it throw.
std::string HtmlToText(std::string_view html);
