// Builds a message from the input (fields, Body lines, text parts,
// attachments of random bytes with their labels, MIME or UUE), writes it
// through the message writer to a fake connection, and reads the mail text
// back with the message reader. The mail text never holds a line "." (the
// caller's end-of-data line would come early), every attachment comes back
// byte for byte, in order, and no text line is lost: Body and the text
// parts read back hold the lines the layout wrote.
//
// Input: a few choice bytes, then strings and file contents taken as the
// FuzzedDataProvider hands them out.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "coders/MessageCoders.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "tests/support/FakeTransport.h"

using pochta::StringList;

namespace {

void Check(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "check at line %d failed\n", line);
  std::abort();
}
#define CHECK(condition) Check(condition, __LINE__)

const char* const kTextTypes[] = {"", "text/plain", "text/html", "text/plain; charset=\"utf-8\""};
const char* const kTransfers[] = {"", "7bit", "8bit", "binary", "quoted-printable", "base64", "x-unknown"};
const char* const kFileTypes[] = {"", "application/octet-stream", "image/png", "text/plain", "message/rfc822",
                                  "application/pdf; x-mode=1"};
const char* const kDispositions[] = {"", "attachment", "inline", "attachment; size=3"};

template <std::size_t N>
const char* Pick(FuzzedDataProvider& in, const char* const (&choices)[N]) {
  return choices[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

// A text line of the kinds the model holds: any byte but a line break,
// which the reader would read as two lines. A line that starts a UUE
// section is text the reader may rightly take for one, so it is avoided.
std::string TextLine(FuzzedDataProvider& in, bool anyByte) {
  std::string line = in.ConsumeRandomLengthString(90);
  if (!anyByte)
    for (char& c : line)
      if (c == '\r' || c == '\n') c = ' ';
  if (line.size() >= 5 && (line[0] | 0x20) == 'b' && (line[1] | 0x20) == 'e' && (line[2] | 0x20) == 'g' &&
      (line[3] | 0x20) == 'i' && (line[4] | 0x20) == 'n')
    line[0] = 'x';
  return line;
}

StringList TextLines(FuzzedDataProvider& in, bool anyByte) {
  StringList lines;
  const int count = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count; ++i) lines.Add(TextLine(in, anyByte));
  return lines;
}

// The attachments' files, in a folder of this process removed at exit; the
// name outlives every static, as the removal runs after they are gone.
const std::string& Folder() {
  static const std::string* folder = [] {
    const auto path = std::filesystem::temp_directory_path() / ("message_writer_fuzz." + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    return new std::string(path.string());
  }();
  return *folder;
}

std::vector<std::string> Texts(const TIdMessage& m) {
  std::vector<std::string> texts;
  for (int i = 0; i < m.Parts().Count(); ++i)
    if (auto* text = dynamic_cast<const TIdText*>(&m.Parts().Items(i))) texts.push_back(text->Body().Text());
  return texts;
}

std::vector<const TIdAttachment*> Attachments(const TIdMessage& m) {
  std::vector<const TIdAttachment*> files;
  for (int i = 0; i < m.Parts().Count(); ++i)
    if (auto* file = dynamic_cast<const TIdAttachment*>(&m.Parts().Items(i))) files.push_back(file);
  return files;
}

std::string WithoutTrailingBlankLines(StringList lines) {
  while (lines.Count() > 0 && lines[lines.Count() - 1].empty()) lines.Lines().pop_back();
  return lines.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (RegisterMessageCoders(), true);
  (void)registered;
  FuzzedDataProvider in(data, size);
  const bool uue = in.ConsumeIntegralInRange(0, 3) == 0;
  const bool xxe = uue && in.ConsumeBool();
  const bool anyByte = in.ConsumeIntegralInRange(0, 7) == 0;  // line breaks inside lines: only the "." check
  const int textCount = uue ? 0 : in.ConsumeIntegralInRange(0, 3);
  const int fileCount = in.ConsumeIntegralInRange(0, 3);

  TIdMessage message;
  message.SetEncoding(uue ? meUU : meMIME);
  if (xxe) message.SetAttachmentEncoding("XXE");
  message.SetSubject(in.ConsumeRandomLengthString(40));
  message.From().SetAddress("ann@example.org");
  message.SetDate(45000.5);
  message.SetBody(TextLines(in, anyByte));
  for (int i = 0; i < textCount; ++i) {
    TIdText& text = message.Parts().Add<TIdText>();
    text.SetContentType(Pick(in, kTextTypes));
    text.SetContentTransfer(Pick(in, kTransfers));
    text.SetBody(TextLines(in, anyByte));
  }
  std::vector<std::string> contents;
  for (int i = 0; i < fileCount; ++i) {
    contents.push_back(in.ConsumeRandomLengthString(400));
    const std::string path = Folder() + "/" + std::to_string(i);
    {
      pochta::FileStream file(path, pochta::FileMode::Create);
      file.WriteString(contents.back());
    }
    TIdAttachment& file = message.Parts().Add<TIdAttachment>(path);
    file.SetFilename(in.ConsumeRandomLengthString(20));
    file.SetContentType(Pick(in, kFileTypes));
    file.SetContentTransfer(Pick(in, kTransfers));
    file.SetContentDisposition(Pick(in, kDispositions));
    if (in.ConsumeIntegralInRange(0, 3) == 0) file.ExtraHeaders().Add("Content-ID: <part" + std::to_string(i) + ">");
  }
  const StringList body = message.Body();
  const std::vector<std::string> texts = Texts(message);

  FakeTransport transport;
  transport.connected = true;
  TIdMessageClient writer;
  writer.SetIOHandler(&transport);
  try {
    writer.WriteMessage(message);
  } catch (const EIdException&) {
    // A message the writer refuses (UUE with related parts) is refused
    // before anything is written.
    CHECK(transport.sent.empty());
    return 0;
  }
  const std::string& mailText = transport.sent;

  // The end-of-data line is the caller's: no line of the text may be one,
  // and the text ends where that line can follow.
  CHECK(mailText.empty() || mailText.ends_with("\r\n"));
  for (std::size_t at = 0; at < mailText.size();) {
    std::size_t end = mailText.find('\n', at);
    if (end == std::string::npos) end = mailText.size();
    std::string_view line(mailText.data() + at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    CHECK(line != ".");
    at = end + 1;
  }

  FakeTransport peer;
  peer.connected = true;
  peer.Queue(mailText + ".\r\n");
  peer.QueueClose();
  TIdMessageClient reader;
  reader.SetIOHandler(&peer);
  reader.SetReadTimeout(1000);
  TIdMessage back;
  CHECK(reader.ReadMessageHeader(back, "").empty());
  reader.ReadMessageBody(back, ".");

  const std::vector<const TIdAttachment*> files = Attachments(back);
  CHECK(files.size() == contents.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string bytes;
    {
      pochta::FileStream file(files[i]->DataFilePath(), pochta::FileMode::OpenRead);
      bytes.resize(static_cast<std::size_t>(file.Size()));
      if (!bytes.empty()) file.Read(bytes.data(), bytes.size());
    }
    CHECK(bytes == contents[i]);
    std::error_code ignored;
    std::filesystem::remove(files[i]->DataFilePath(), ignored);
  }

  if (!anyByte) {
    const std::vector<std::string> textsBack = Texts(back);
    if (fileCount == 0 && (textCount == 0 || uue)) {
      CHECK(back.Body().Lines() == body.Lines());
    } else if (uue) {
      // Body, then one empty line before the sections and one after each.
      StringList expected;
      expected.SetText(WithoutTrailingBlankLines(body));
      for (int i = 0; i <= fileCount; ++i) expected.Add("");
      CHECK(back.Body().Lines() == expected.Lines());
    } else if (fileCount == 0 || textCount >= 2) {
      CHECK(textsBack == texts);
    } else {
      // Body as a part of its own, then the single text part when it holds lines.
      std::vector<std::string> expected;
      const bool partHoldsText = textCount == 1 && !texts[0].empty();
      if (body.Count() > 0 || !partHoldsText) expected.push_back(body.Text());
      if (partHoldsText) expected.push_back(texts[0]);
      CHECK(textsBack == expected);
    }
  }
  return 0;
}
