// Messages shaped like real mail, sent by a scripted server after RETR as a
// dot-terminated stream and read with ReadMessageHeader and ReadMessageBody:
// nested groups, HTML alternatives, inline images, forwarded messages, odd
// line ends, 8-bit and encoded headers, long folded headers, missing closing
// boundaries, UUE and XXE sections in a plain body, empty parts and parts
// without a header. Each reads to its end with the expected parts, Body
// lines and fields, and every attachment file holds exactly the bytes that
// were encoded into the message.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderUUE.h"
#include "coders/IdMessageCoderXXE.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdMessageParts.h"
#include "platform/Stream.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

using pochta::MemoryStream;

namespace {

// A fixed seed gives the same bytes on every run; each byte is the low eight bits of one generator
// output.
std::string Random(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Lines joined by CR LF, the last one too.
std::string M(std::initializer_list<std::string> lines) {
  // Every line, the last included, ends with CR LF, so pieces made here can be concatenated with
  // encoded data and sections.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Base64 lines as the MIME message encoder makes them; the expected attachment bytes are the input
// itself, so any decoding difference shows.
std::string Base64(const std::string& bytes) {
  MemoryStream source(bytes), lines;
  TIdMessageEncoderMIME().EncodePart(source, lines);
  return lines.Bytes();
}

// Base64 as some senders cut it: short uneven lines with blanks at the end.
std::string RaggedBase64(const std::string& bytes) {
  // Line breaks are stripped first so the text can be cut again at other widths.
  std::string flat;
  for (const char c : Base64(bytes))
    if (c != '\r' && c != '\n') flat += c;
  std::string text;
  // Widths alternate 37 and 50, and each line ends with a blank before CR LF: 100 characters
  // become lines of 37, 50 and 13.
  for (std::size_t at = 0, width = 37; at < flat.size(); at += width, width = width == 37 ? 50 : 37)
    text += flat.substr(at, width) + " \r\n";
  return text;
}

// The section the chosen encoder, UUE or XXE, makes for the bytes with this file name and
// permission code; one case passes 600 to differ from the default 644.
template <class Encoder>
std::string Section(const std::string& bytes, const std::string& name, int mode = 644) {
  MemoryStream source(bytes), section;
  Encoder encoder;
  encoder.SetFilename(name);
  encoder.SetPermissionCode(mode);
  encoder.EncodePart(source, section);
  return section.Bytes();
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Turns every CR LF into a bare LF, as senders with LF-only line ends write; a bare CR stays.
std::string LfOnly(const std::string& text) { return Replace(text, "\r\n", "\n"); }

// What a POP3 server sends for the message: its lines dot-stuffed, then ".".
std::string AsRetrieved(const std::string& message) {
  std::string data;
  // A line starts at the beginning and after each LF, bare or not, so a dot after a bare CR is not
  // doubled.
  bool lineStart = true;
  for (const char c : message) {
    if (lineStart && c == '.') data += '.';
    data += c;
    lineStart = c == '\n';
  }
  // Text without a final line break gets CR LF before the "." line: "a\n.b" is sent as
  // "a\n..b\r\n.\r\n".
  if (!lineStart) data += "\r\n";
  return data + ".\r\n";
}

struct Part {
  char kind;         // 'T' text, 'A' attachment
  std::string name;  // an attachment's Filename
  std::string content;  // a text part's lines joined by LF, or an attachment's bytes
};

// One message with what reading it must give: its parts in order, its Body lines, and its subject,
// which is not checked when empty.
struct Case {
  const char* name;
  std::string message;
  std::vector<Part> parts;
  std::vector<std::string> body;
  std::string subject;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Fixed seeds keep attachment bytes the same on every run, and different seeds make each file's
// bytes differ from the others'. kZip's 171 bytes divide by 3, so its Base64 has no padding.
const std::string kPng = Random(700, 1);
const std::string kJpeg = Random(1500, 2);
const std::string kPdf = Random(4000, 3);
const std::string kZip = Random(57 * 3, 4);
const std::string kSmall = Random(5, 5);
const std::string kFile = Random(333, 6);
// The length 13 is given because the literal holds a NUL; the bytes mix CR LF, a bare CR, a bare
// LF, the NUL, two high bytes and a final dot, all of which must come back unchanged from the
// attachment file.
const std::string kBinaryText = std::string("a\r\nb\rc\nd\0e\x80\xff.", 13);

// Two text parts under a boundary "abc" named as `contentType` has it.
Case NamedBoundary(const char* name, const std::string& contentType) {
  // Each variant must yield the boundary "abc": both parts read as text, the second with no header
  // at all, and Body stays empty.
  return {name,
          M({"Content-Type: " + contentType, "", "--abc", "Content-Type: text/plain", "", "one", "--abc", "", "two",
             "--abc--"}),
          {{'T', "", "one"}, {'T', "", "two"}},
          {},
          ""};
}

// `count` parameters, each on a line of its own.
std::string FoldedParameters(int count) {
  // Two parameters give ";\r\n\tp0=\"v0\";\r\n\tp1=\"v1\"", each on a tab-indented continuation
  // line.
  std::string text;
  for (int i = 0; i < count; ++i) text += ";\r\n\tp" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
  return text;
}

// Three words give "w0\r\n\tw1\r\n\tw2"; JoinedWords(3) is "w0 w1 w2", the subject the reader must
// make of it, each fold becoming one blank.
std::string FoldedWords(int count) {
  std::string text = "w0";
  for (int i = 1; i < count; ++i) text += "\r\n\tw" + std::to_string(i);
  return text;
}

// The unfolded form of FoldedWords with the same count, words joined by single blanks.
std::string JoinedWords(int count) {
  std::string text = "w0";
  for (int i = 1; i < count; ++i) text += " w" + std::to_string(i);
  return text;
}

// What a mailing list appends to the end of every message it passes on.
const std::string kListFooter =
    M({"", "_______________________________________________", "Team mailing list", "https://lists.example.org/team"});

// Expected parts are listed in order with kind, file name and content; text content is the part's
// Body lines joined by LF, and attachment content the exact bytes of its data file. Body holds
// what lies outside every part: preamble and epilogue lines and the lines left between closing
// boundaries, as the nested-group case shows.
std::vector<Case> Cases() {
  // Rules the expectations fix: a bare CR splits lines inside a text part but not in a plain Body;
  // a forwarded message/rfc822 part becomes an attachment holding its lines joined by CR LF, inner
  // boundaries untouched; a group never closed ends at its parent's next boundary or the data's
  // end; a quoted-printable attachment ending with the data keeps its last CR LF, while an 8bit
  // one ending at a boundary does not; a list footer after Base64 padding is dropped; "begin 100
  // push-ups" starts no section.
  return {
      {"a plain message with bare LF line ends",
       LfOnly(M({"From: Ann <ann@example.org>", "Subject: lunch", "", "Noon?", "", ".", "..", "-- ", "Ann"})),
       {},
       {"Noon?", "", ".", "..", "-- ", "Ann"},
       "lunch"},
      {"HTML with a plain alternative",
       M({"Subject: news", "MIME-Version: 1.0", "Content-Type: multipart/alternative; boundary=\"alt-1\"", "",
          "--alt-1", "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable", "",
          "Read it =", "online.", "--alt-1", "Content-Type: text/html; charset=utf-8", "",
          "<html><body><p>Read it online.</p></body></html>", "--alt-1--", ""}),
       {{'T', "", "Read it online."}, {'T', "", "<html><body><p>Read it online.</p></body></html>"}},
       {""},
       "news"},
      {"mixed holding alternative holding related with an inline image, and a file",
       M({"Subject: report", "Content-Type: multipart/mixed; boundary=\"mix\"", "",
          "This is a multi-part message in MIME format.", "", "--mix",
          "Content-Type: multipart/alternative; boundary=\"alt\"", "", "", "--alt",
          "Content-Type: text/plain; charset=us-ascii", "", "See the chart.", "", "--alt",
          "Content-Type: multipart/related;", "\ttype=\"text/html\";", "\tboundary=\"rel\"", "", "--rel",
          "Content-Type: text/html", "", "<p>See <img src=\"cid:chart@x\"></p>", "--rel",
          "Content-Type: image/png", "Content-Transfer-Encoding: base64", "Content-ID: <chart@x>",
          "Content-Disposition: inline; filename=\"chart.png\"", ""}) +
           Base64(kPng) +
           M({"--rel--", "", "--alt--", "", "--mix", "Content-Type: application/pdf; name=\"q3.pdf\"",
              "Content-Transfer-Encoding: base64", "Content-Disposition: attachment; filename=\"q3.pdf\"", ""}) +
           Base64(kPdf) + M({"--mix--", "", "epilogue"}),
       {{'T', "", "See the chart."},
        {'T', "", "<p>See <img src=\"cid:chart@x\"></p>"},
        {'A', "chart.png", kPng},
        {'A', "q3.pdf", kPdf}},
       {"This is a multi-part message in MIME format.", "", "", "", "", "epilogue"},
       "report"},
      {"a file named with \"boundary=\", and a text part that names a boundary of its own",
       M({"Content-Type: multipart/mixed; boundary=\"m\"", "", "--m", "Content-Type: text/plain; boundary=\"t\"", "",
          "text", "--m", "Content-Type: application/octet-stream; name=\"boundary=x.bin\"",
          "Content-Transfer-Encoding: base64", ""}) +
           Base64(kZip) + M({"--m", "Content-Type: application/pdf; name=\"after.pdf\"", "Content-Transfer-Encoding: base64", ""}) +
           Base64(kPdf) + M({"--m--"}),
       {{'T', "", "text"}, {'A', "boundary=x.bin", kZip}, {'A', "after.pdf", kPdf}},
       {},
       ""},
      {"an inline image without any name",
       M({"Content-Type: multipart/related; boundary=r", "", "--r", "Content-Type: text/html", "",
          "<img src=\"cid:1\">", "--r", "Content-Type: image/jpeg", "Content-ID: <1>",
          "Content-Transfer-Encoding: base64", ""}) +
           Base64(kJpeg) + M({"--r--"}),
       {{'T', "", "<img src=\"cid:1\">"}, {'A', "", kJpeg}},
       {},
       ""},
      {"an inline image named only by its disposition, base64 in ragged lines",
       M({"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b", "Content-Type: text/plain", "", "Photo:",
          "--b", "Content-Type: image/jpeg", "Content-Disposition: inline;", " filename=\"IMG_0001.JPG\"",
          "Content-Transfer-Encoding: BASE64", ""}) +
           RaggedBase64(kJpeg) + M({"--b--"}),
       {{'T', "", "Photo:"}, {'A', "IMG_0001.JPG", kJpeg}},
       {},
       ""},
      {"related inside alternative",
       M({"Content-Type: multipart/alternative; boundary=a", "", "--a", "Content-Type: text/plain", "", "plain",
          "--a", "Content-Type: multipart/related; boundary=r", "", "--r", "Content-Type: text/html", "", "<b>x</b>",
          "--r", "Content-Type: image/gif; name=\"dot.gif\"", "Content-Transfer-Encoding: base64", ""}) +
           Base64(kSmall) + M({"--r--", "--a--"}),
       {{'T', "", "plain"}, {'T', "", "<b>x</b>"}, {'A', "dot.gif", kSmall}},
       {},
       ""},
      {"a forwarded message",
       M({"Subject: Fwd: original", "Content-Type: multipart/mixed; boundary=fw", "", "--fw",
          "Content-Type: text/plain", "", "FYI", "--fw", "Content-Type: message/rfc822", "",
          "From: bob@example.org", "Subject: original", "", ".leading dot", "body", "--fw--"}),
       {{'T', "", "FYI"}, {'A', "", "From: bob@example.org\r\nSubject: original\r\n\r\n.leading dot\r\nbody"}},
       {},
       "Fwd: original"},
      {"a forwarded multipart message keeps its own boundaries inside",
       M({"Content-Type: multipart/mixed; boundary=outer", "", "--outer",
          "Content-Type: message/rfc822; name=\"fwd.eml\"", "", "Content-Type: multipart/mixed; boundary=inner", "",
          "--inner", "", "inner text", "--inner--", "--outer--"}),
       {{'A', "fwd.eml",
         "Content-Type: multipart/mixed; boundary=inner\r\n\r\n--inner\r\n\r\ninner text\r\n--inner--"}},
       {},
       ""},
      {"a whole multipart message with bare LF line ends",
       LfOnly(M({"Content-Type: multipart/mixed; boundary=lf", "", "--lf", "Content-Type: text/plain", "", "one",
                 "two", "--lf", "Content-Type: application/zip; name=a.zip", "Content-Transfer-Encoding: base64",
                 ""}) +
              Base64(kZip) + M({"--lf--"})),
       {{'T', "", "one\ntwo"}, {'A', "a.zip", kZip}},
       {},
       ""},
      {"mixed line ends and bare CRs",
       std::string("Subject: odd\nX-Mailer: x\r\n\r\nplain\rstill one line\nnext\r\n") +
           "Content-Type: ignored\r\n",
       {},
       {"plain\rstill one line", "next", "Content-Type: ignored"},
       "odd"},
      {"bare CRs inside a text part and mixed line ends around a file",
       std::string("Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\nContent-Type: text/plain\r\n\n") +
           "first\rsecond\r\nthird\n--m\r\nContent-Type: application/octet-stream; name=f.bin\n"
           "Content-Transfer-Encoding: base64\r\n\n" +
           LfOnly(Base64(kFile)) + "--m--\n",
       {{'T', "", "first\nsecond\nthird"}, {'A', "f.bin", kFile}},
       {},
       ""},
      {"8-bit header and body",
       M({"Subject: \xcf\xf0\xe8\xe2\xe5\xf2", "From: \xc0\xed\xed\xe0 <anna@example.ru>", "",
          "\xd2\xe5\xea\xf1\xf2 \xef\xe8\xf1\xfc\xec\xe0"}),
       {},
       {"\xd2\xe5\xea\xf1\xf2 \xef\xe8\xf1\xfc\xec\xe0"},
       "\xcf\xf0\xe8\xe2\xe5\xf2"},
      {"encoded words in the subject and in a file name",
       M({"Subject: =?ISO-8859-1?Q?Men=FC?= for", " =?ISO-8859-1?B?Y2Fm6Q==?=",
          "Content-Type: multipart/mixed; boundary=\"=_b\"", "", "--=_b",
          "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64",
          "Content-Disposition: attachment;",
          "\tfilename=\"=?ISO-8859-1?Q?r=E9sum=E9.doc?=\"", ""}) +
           Base64(kFile) + M({"--=_b--"}),
       {{'A', "résumé.doc", kFile}},
       {},
       "Menü for café"},
      {"current mail: UTF-8 words split inside a character, and RFC 2231 file names",
       M({"Subject: =?UTF-8?B?0J/RgNC4?= =?UTF-8?B?0LLQtdGCIA==?=", " =?UTF-8?Q?=F0=9F=98?= =?UTF-8?Q?=80?=",
          "Content-Type: multipart/mixed; boundary=\"=_u\"", "", "--=_u",
          "Content-Type: application/pdf", "Content-Transfer-Encoding: base64",
          "Content-Disposition: attachment; filename*=UTF-8''%D0%A1%D1%87%D1%91%D1%82.pdf", ""}) +
           Base64(kSmall) +
           M({"--=_u", "Content-Type: application/octet-stream; name*0*=koi8-r''%F0%D2%C9;",
              " name*1*=%D7%C5%D4.bin", "Content-Transfer-Encoding: base64", ""}) +
           Base64(kFile) + M({"--=_u--"}),
       {{'A', "Счёт.pdf", kSmall}, {'A', "Привет.bin", kFile}},
       {},
       "Привет \U0001F600"},
      {"long folded headers",
       M({"Subject: a subject that goes on", "  and on", "\tand ends", "To: one@example.org,", " two@example.org,",
          "\tthree@example.org", "Content-Type: multipart/mixed;", "        boundary=\"fold\"", "", "--fold",
          "Content-Type:", " application/vnd.ms-excel;", " name=\"long name with", " spaces.xls\"",
          "Content-Transfer-Encoding:", "    base64", ""}) +
           Base64(kSmall) + M({"--fold--"}),
       {{'A', "long name with spaces.xls", kSmall}},
       {},
       "a subject that goes on and on and ends"},
      {"no closing boundary: the last file ends with the data",
       M({"Content-Type: multipart/mixed; boundary=open", "", "--open", "Content-Type: text/plain", "", "see file",
          "--open", "Content-Type: image/png; name=cut.png", "Content-Transfer-Encoding: base64", ""}) +
           Base64(kPng),
       {{'T', "", "see file"}, {'A', "cut.png", kPng}},
       {},
       ""},
      {"no closing boundary of an inner group",
       M({"Content-Type: multipart/mixed; boundary=o", "", "--o", "Content-Type: multipart/alternative; boundary=i",
          "", "--i", "Content-Type: text/plain", "", "only this", "--o--"}),
       {{'T', "", "only this"}},
       {},
       ""},
      {"a nested group that never closes ends at its parent's next part",
       M({"Subject: report", "Content-Type: multipart/mixed; boundary=o", "", "--o",
          "Content-Type: multipart/alternative; boundary=i", "", "--i", "Content-Type: text/plain", "", "plain",
          "--i", "Content-Type: text/html", "", "<p>html</p>", "--o", "Content-Type: application/pdf; name=r.pdf",
          "Content-Transfer-Encoding: base64", ""}) +
           Base64(kPdf) +
           M({"--o", "Content-Type: message/rfc822", "", "From: bob@example.org", "", "forwarded", "--o--",
              "the epilogue"}),
       {{'T', "", "plain"},
        {'T', "", "<p>html</p>"},
        {'A', "r.pdf", kPdf},
        {'A', "", "From: bob@example.org\r\n\r\nforwarded"}},
       {"the epilogue"},
       "report"},
      {"a UUE section in a plain body",
       M({"Subject: files", "", "Here it is:", ""}) + Section<TIdMessageEncoderUUE>(kFile, "data.bin") +
           M({"", "Bye."}),
       {{'A', "data.bin", kFile}},
       {"Here it is:", "", "", "Bye."},
       "files"},
      {"UUE and XXE sections, one after the other",
       M({"", "two files"}) + Section<TIdMessageEncoderUUE>(kZip, "a.zip", 600) +
           Section<TIdMessageEncoderXXE>(kPng, "b.png") + M({"done"}),
       {{'A', "a.zip", kZip}, {'A', "b.png", kPng}},
       {"two files", "done"},
       ""},
      {"a UUE section with bare LF line ends",
       LfOnly(M({"", "text"}) + Section<TIdMessageEncoderUUE>(kPdf, "doc.pdf")),
       {{'A', "doc.pdf", kPdf}},
       {"text"},
       ""},
      {"text that only looks like a section start",
       M({"", "begin 100 push-ups", "every day", "end"}),
       {},
       {"begin 100 push-ups", "every day", "end"},
       ""},
      {"empty parts",
       M({"Content-Type: multipart/mixed; boundary=e", "", "--e", "Content-Type: text/plain", "", "--e",
          "Content-Type: application/octet-stream; name=empty.bin", "Content-Transfer-Encoding: base64", "", "--e",
          "Content-Type: text/plain", "--e--"}),
       {{'T', "", ""}, {'A', "empty.bin", ""}, {'T', "", ""}},
       {},
       ""},
      {"parts without a header",
       M({"Content-Type: multipart/mixed; boundary=n", "", "--n", "", "after an empty header", "--n",
          "no header at all", "second line", "--n--"}),
       {{'T', "", "after an empty header"}, {'T', "", "no header at all\nsecond line"}},
       {},
       ""},
      {"an attachment sent as it is, 8bit",
       M({"Content-Type: multipart/mixed; boundary=raw", "", "--raw",
          "Content-Type: text/csv; name=\"t.csv\"", "Content-Transfer-Encoding: 8bit", "", "a;b", ".c;\xe9", "--raw--"}),
       {{'A', "t.csv", "a;b\r\n.c;\xe9"}},
       {},
       ""},
      {"a quoted-printable attachment",
       M({"Content-Type: multipart/mixed; boundary=qp", "", "--qp",
          "Content-Type: text/plain; name=\"notes.txt\"", "Content-Transfer-Encoding: quoted-printable", "",
          "caf=E9 =", "au lait", "=2Eend", "--qp--"}),
       {{'A', "notes.txt", "caf\xe9 au lait\r\n.end"}},
       {},
       ""},
      {"a whole body in base64, a PDF",
       M({"Content-Type: application/pdf; name=\"x.pdf\"", "Content-Transfer-Encoding: base64", ""}) + Base64(kPdf),
       {{'A', "x.pdf", kPdf}},
       {},
       ""},
      {"a whole body in base64 holding text with odd bytes",
       M({"Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64", ""}) +
           Base64(kBinaryText),
       {{'A', "", kBinaryText}},
       {},
       ""},
      {"a whole body in quoted-printable text",
       M({"Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: quoted-printable", "",
          "Gr=FC=DFe,", "..dotted", "soft=", "break"}),
       {{'T', "", "Gr\xfc\xdf" "e,\n..dotted\nsoftbreak"}},
       {},
       ""},
      {"boundaries in another case, with blanks after them, and lower-case part headers",
       M({"Content-Type: multipart/mixed; boundary=\"CaseB\"", "", "--caseb  ", "content-type: text/plain",
          "content-transfer-encoding: base64", "", "aGVsbG8=", "--CASEB\t",
          "content-type: image/bmp", "content-disposition: ATTACHMENT", "content-transfer-encoding: base64", ""}) +
           Base64(kSmall) + M({"--CaseB-- "}),
       {{'T', "", "hello"}, {'A', "", kSmall}},
       {},
       ""},
      {"text, an image between, text again",
       M({"Content-Type: multipart/mixed; boundary=apple", "", "--apple", "Content-Type: text/plain", "", "Before",
          "--apple", "Content-Type: image/png", "Content-Disposition: inline; filename=x.png",
          "Content-Transfer-Encoding: base64", ""}) +
           Base64(kPng) + M({"--apple", "Content-Type: text/plain", "", "After", "--apple--"}),
       {{'T', "", "Before"}, {'A', "x.png", kPng}, {'T', "", "After"}},
       {},
       ""},
      {"a signature line in a part is no boundary",
       M({"Content-Type: multipart/mixed; boundary=s", "", "--s", "Content-Type: text/plain", "", "Hi", "--",
          "-- ", "Ann", "--s--"}),
       {{'T', "", "Hi\n--\n-- \nAnn"}},
       {},
       ""},
      {"a header that never ends",
       M({"Subject: only a header", "X-Note: the data ends here"}),
       {},
       {},
       "only a header"},
      {"no body at all",
       M({"Subject: empty", ""}),
       {},
       {},
       "empty"},
      {"a quoted-printable attachment that ends at the end of the data",
       M({"Content-Type: multipart/mixed; boundary=q", "", "--q", "Content-Type: text/plain; name=\"t.txt\"",
          "Content-Transfer-Encoding: quoted-printable", "", "abc", "def"}),
       {{'A', "t.txt", "abc\r\ndef\r\n"}},
       {},
       ""},
      {"a quoted-printable text whose last line is empty, at the end of the data",
       M({"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "", "Regards,", "Ann", ""}),
       {{'T', "", "Regards,\nAnn\n"}},
       {},
       ""},
      {"a list's footer after a Base64 attachment's padding, then a part",
       M({"Content-Type: multipart/mixed; boundary=l", "", "--l", "Content-Type: application/pdf; name=\"r.pdf\"",
          "Content-Transfer-Encoding: base64", ""}) +
           Base64(kPdf) + kListFooter + M({"--l", "Content-Type: text/plain", "", "after", "--l--"}),
       {{'A', "r.pdf", kPdf}, {'T', "", "after"}},
       {},
       ""},
      {"a list's footer after a whole Base64 body's padding",
       M({"Content-Type: application/zip; name=\"z.zip\"", "Content-Transfer-Encoding: base64", ""}) +
           Base64(kSmall) + kListFooter,
       {{'A', "z.zip", kSmall}},
       {},
       ""},
      NamedBoundary("a boundary with a blank after its quotes", "multipart/mixed; boundary=\"abc\" "),
      NamedBoundary("a boundary with a blank before the next parameter", "multipart/mixed; boundary=abc ; x=y"),
      NamedBoundary("a boundary with a blank after the equals sign", "multipart/mixed; boundary= \"abc\""),
      NamedBoundary("a boundary without the semicolon before it", "multipart/mixed boundary=abc"),
      NamedBoundary("an encoded boundary", "multipart/mixed; boundary*=us-ascii''ab%63"),
      NamedBoundary("a boundary in numbered pieces", "multipart/mixed;\r\n boundary*0=\"ab\";\r\n boundary*1=\"c\""),
      {"a group whose boundary has blanks around its equals sign",
       M({"Content-Type: multipart/mixed; boundary=o", "", "--o", "Content-Type: multipart/alternative;",
          "\tboundary = \"i\" ", "", "--i", "", "inner", "--i--", "--o--"}),
       {{'T', "", "inner"}},
       {},
       ""},
      {"a subject and Content-Types folded over thousands of lines",
       "Subject: " + FoldedWords(5000) + "\r\nContent-Type: multipart/mixed" + FoldedParameters(3000) +
           ";\r\n\tboundary=\"f\"\r\n\r\n--f\r\nContent-Type: application/octet-stream" + FoldedParameters(3000) +
           ";\r\n\tname=\"last.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(kSmall) + "--f--\r\n",
       {{'A', "last.bin", kSmall}},
       {},
       JoinedWords(5000)},
  };
}

class RealisticMessages : public ::testing::TestWithParam<Case> {};

TEST_P(RealisticMessages, AreReadWholeAndAttachmentsByteForByte) {
  const Case& c = GetParam();
  // The server plays a POP3 exchange: a status line, the message as AsRetrieved makes it, then it
  // expects QUIT and answers it.
  ScriptedServer server;
  server.Send("+OK message follows").SendRaw(AsRetrieved(c.message)).Expect("QUIT").Send("+OK bye");
  server.Start();
  TIdMessageClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.SetReadTimeout(5000);
  // Connects to the scripted server on the loopback port it reports.
  client.OpenSession();
  // The status line is read as an ordinary line before the message reader takes over.
  ASSERT_EQ(client.ReadLine(), "+OK message follows");
  TIdMessage message;
  // Only an empty result leads to reading the body; in the case whose header never ends, the data
  // stops without an empty line and the body read is skipped.
  const bool body = client.ReadMessageHeader(message, "").empty();
  if (body) {
    // A throw while reading the body fails the case, and the checks below still run on what was
    // read.
    EXPECT_NO_THROW(client.ReadMessageBody(message, "."));
  }
  // The dialogue goes on right after the end of the data.
  client.WriteLine("QUIT");
  EXPECT_EQ(client.ReadLine(), "+OK bye");
  client.CloseSession();
  EXPECT_TRUE(server.Finish());

  // An empty expected subject means the case does not check it.
  if (!c.subject.empty()) {
    EXPECT_EQ(message.Subject(), c.subject);
  }
  EXPECT_EQ(message.Body().Lines(), c.body);
  // The counts must agree before c.parts is indexed by the message's part numbers.
  ASSERT_EQ(message.Parts().Count(), static_cast<int>(c.parts.size()));
  for (int i = 0; i < message.Parts().Count(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    const Part& expected = c.parts[i];
    const TIdMessagePart& part = message.Parts().Items(i);
    // Text parts compare as Body lines joined by LF, the form Part::content uses for text; both
    // sides go through Visible before comparing.
    if (const auto* text = dynamic_cast<const TIdText*>(&part)) {
      EXPECT_EQ(expected.kind, 'T');
      std::string lines;
      // LF goes between lines and none after the last, so an empty last line shows as a trailing
      // LF, as in "Regards,\nAnn\n".
      for (int n = 0; n < text->Body().Count(); ++n) lines += (n ? "\n" : "") + text->Body()[n];
      EXPECT_EQ(Visible(lines), Visible(expected.content));
    } else {
      const auto& attachment = dynamic_cast<const TIdAttachment&>(part);
      EXPECT_EQ(expected.kind, 'A');
      // Filename is compared after decoding, so encoded words and RFC 2231 pieces must come out as
      // plain text.
      EXPECT_EQ(attachment.Filename(), expected.name);
      const std::string bytes = ReadWholeFile(attachment.DataFilePath());
      // Sizes are compared first so a length mismatch shows as numbers; the full comparison prints
      // only the first 200 bytes read.
      EXPECT_EQ(bytes.size(), expected.content.size());
      EXPECT_TRUE(bytes == expected.content) << Visible(bytes.substr(0, 200));
      // Each data file is deleted once checked, with the overload of remove that throws on
      // failure.
      std::filesystem::remove(attachment.DataFilePath());
    }
  }
}

// Test names come from the case names with every character that is not a letter or digit turned
// into "_", so "empty parts" becomes "empty_parts"; gtest accepts only such names, and they must
// stay unique after this mapping.
INSTANTIATE_TEST_SUITE_P(Mail, RealisticMessages, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& instance) {
                           std::string name;
                           for (const char c : std::string(instance.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
