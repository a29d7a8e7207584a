// Whole messages: our reader over a loopback connection next to GMime's
// parser over the same bytes in memory, and our writer into a draining peer.
//
// Four corpora are made in memory: plain 3 KB messages, messages with a
// 5 MiB Base64 attachment, multipart/alternative messages with a
// quoted-printable text part and HTML part, and UTF-8 messages of 2.6 KB of
// text (Cyrillic, Chinese, Japanese and emoji among Latin words; half 8bit,
// half quoted-printable; encoded Subject and From). Per corpus and round:
//   ours   - a peer thread sends the corpus as a run of RETR answers
//            (dot-stuffed, each ended by "."), the client reads each one with
//            ReadMessageHeader + ReadMessageBody into one TIdMessage, which
//            is cleared before the next; attachments land in their files.
//   shown  - the same read, then what the fetch commands do before they show
//            a message: ShownLines on the body (the message's Content-Type)
//            and on every text part (its own, else the message's) but an
//            HTML one beside a plain one, each text converted from its
//            charset into the system code page (POCHTA_CODEPAGE=1251 makes
//            UTF-8 text really convert). Its cost over "ours" is the price
//            of showing received text.
//   GMime  - g_mime_parser_construct_message over a memory stream of the
//            plain message bytes, then the same work: each attachment
//            decoded into a file, each text part's decoded text taken, the
//            main header fields asked for; the message is freed.
//   write  - the messages built as TIdMessage objects, written with
//            WriteMessage and the end-of-data line to a peer that drains.
// Attachment files of both readers are new temporary files (NewTempFileName
// in TMPDIR) and are removed after each message, outside the timing. The
// message bytes of a corpus (not stuffed) are the MB of both readers; the
// bytes the peer received are the writer's. The kinds run interleaved, the
// medians of the rounds are reported; "ours" and "shown" swap places every
// other round.
//
//   message_bench [rounds] [scale] [corpora] [kinds]
//     scale < 1 makes every corpus smaller (for callgrind); 1 is full size.
//     corpora ("14") and kinds ("osgw") pick pieces to run, for profiling.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/MessageText.h"
#include "coders/IdCoderHeader.h"
#include "coders/MessageCoders.h"
#include "message/IdGlobal.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdMessageParts.h"
#include "platform/CodePage.h"
#include "platform/StringList.h"
#include "tests/support/BenchTools.h"

using pochta::StringList;

namespace {

using bench::Median;
using bench::ThreadCpuSeconds;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(2);
}

// ---------------------------------------------------------------- corpora

// What a message is made of, kept so the writer gets the same content.
struct Message {
  std::string from, to, subject, messageId;
  std::vector<std::string> received;
  std::vector<std::string> body;  // plain messages: the 7bit body lines
  std::string plain, html;        // alternative messages: the decoded texts
  std::string preface;            // attachment messages: the short text part
  std::string attachment;         // attachment messages: the raw bytes
  std::string bytes;              // the message as mail text, CR LF lines
};

struct Corpus {
  const char* name;
  std::vector<Message> messages;
  std::string wire;  // all messages dot-stuffed, each ended by "."
  std::size_t bytes = 0;
};

constexpr std::string_view kWords[] = {
    "the",     "message", "server", "reader",  "of",     "and",    "a",      "mailbox", "to",       "was",
    "line",    "report",  "quarter", "figures", "in",     "we",     "will",   "please",  "attached", "meeting",
    "budget",  "review",  "draft",  "on",      "for",    "that",   "with",   "Monday",  "numbers",  "account",
    "project", "plan",    "team",   "thanks",  "regards", "latest", "notes",  "before",  "after",    "tomorrow"};

class Words {
public:
  explicit Words(unsigned seed) : random_(seed) {}
  std::string_view Word() { return kWords[random_() % std::size(kWords)]; }
  unsigned Below(unsigned n) { return static_cast<unsigned>(random_() % n); }
  // Prose lines of at most `width` characters, about `size` bytes in all;
  // one line in about 40 starts with a dot, as quoted listings do.
  std::vector<std::string> Lines(std::size_t size, std::size_t width) {
    std::vector<std::string> lines;
    std::size_t total = 0;
    while (total < size) {
      std::string line = Below(40) == 0 ? "." : "";
      while (line.size() < width - 12) {
        if (!line.empty() && line != ".") line += ' ';
        line += Word();
        if (Below(9) == 0) line += Below(2) ? "." : ",";
      }
      if (Below(12) == 0) line.clear();  // paragraph break
      total += line.size() + 2;
      lines.push_back(std::move(line));
    }
    return lines;
  }
  std::string Bytes(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; i += 4) {
      const std::uint32_t v = random_();
      for (std::size_t k = 0; k < 4 && i + k < size; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
    }
    return s;
  }

private:
  std::mt19937 random_;
};

std::string Base64Lines(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() / 57 * 78 + 80);
  for (std::size_t line = 0; line < bytes.size(); line += 57) {
    const std::size_t end = std::min(bytes.size(), line + 57);
    for (std::size_t i = line; i < end; i += 3) {
      const auto b = [&](std::size_t k) { return k < end ? static_cast<unsigned char>(bytes[k]) : 0u; };
      const unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
      out += kAlphabet[v >> 18 & 63];
      out += kAlphabet[v >> 12 & 63];
      out += i + 1 < end ? kAlphabet[v >> 6 & 63] : '=';
      out += i + 2 < end ? kAlphabet[v & 63] : '=';
    }
    out += "\r\n";
  }
  return out;
}

// Quoted-printable of text with CR LF line breaks, lines of at most 76.
std::string QuotedPrintable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t column = 0;
  const auto put = [&](std::string_view piece) {
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      column = 0;
      ++i;
      continue;
    }
    const bool atLineEnd = i + 1 == text.size() || text[i + 1] == '\r';
    if ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && !atLineEnd)) {
      put(std::string_view(reinterpret_cast<const char*>(&text[i]), 1));
    } else {
      const char escaped[] = {'=', kHex[c >> 4], kHex[c & 15]};
      put(std::string_view(escaped, 3));
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

void CommonHeader(Message& m, Words& words, unsigned n) {
  m.from = "Anna Petrova <anna.petrova" + std::to_string(n % 97) + "@example.org>";
  m.to = "team-" + std::to_string(n % 13) + "@example.com, Boris <boris@example.net>";
  m.subject = "Re: " + std::string(words.Word()) + " " + std::string(words.Word()) + " " + std::to_string(n);
  m.messageId = "<" + std::to_string(n) + "." + std::to_string(words.Below(1000000)) + "@mail.example.org>";
  for (int hop = 0; hop < 3; ++hop)
    m.received.push_back("Received: from mx" + std::to_string(hop + 1) +
                         ".example.org (mx.example.org [192.0.2." + std::to_string(10 + hop) +
                         "])\r\n\tby mail.example.com (Postfix) with ESMTPS id 4F" + std::to_string(n * 7 + hop) +
                         "\r\n\tfor <team@example.com>; Tue, 15 Dec 2026 1" + std::to_string(hop) +
                         ":24:05 +0300");
  m.bytes.clear();
  for (const std::string& r : m.received) m.bytes += r + "\r\n";
  m.bytes += "From: " + m.from + "\r\nTo: " + m.to + "\r\nSubject: " + m.subject +
             "\r\nDate: Tue, 15 Dec 2026 13:24:05 +0300\r\nMessage-ID: " + m.messageId +
             "\r\nMIME-Version: 1.0\r\n";
}

Message PlainMessage(Words& words, unsigned n) {
  Message m;
  CommonHeader(m, words, n);
  m.body = words.Lines(2200, 72);
  m.bytes += "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + Joined(m.body);
  return m;
}

Message AttachmentMessage(Words& words, unsigned n, std::size_t size) {
  Message m;
  CommonHeader(m, words, n);
  m.preface = Joined(words.Lines(400, 72));
  m.attachment = words.Bytes(size);
  m.bytes += "Content-Type: multipart/mixed; boundary=\"=_mixed_" + std::to_string(n) +
             "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--=_mixed_" + std::to_string(n) +
             "\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + m.preface +
             "\r\n--=_mixed_" + std::to_string(n) + "\r\nContent-Type: application/octet-stream; name=\"data-" +
             std::to_string(n) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n" +
             "Content-Disposition: attachment; filename=\"data-" + std::to_string(n) + ".bin\"\r\n\r\n" +
             Base64Lines(m.attachment) + "\r\n--=_mixed_" + std::to_string(n) + "--\r\n";
  return m;
}

// Text in UTF-8 with a few letters outside ASCII, and long paragraphs as
// mail programs send them (one line each), which quoted-printable breaks.
std::string Paragraphs(Words& words, std::size_t size) {
  std::string text;
  while (text.size() < size) {
    std::string paragraph;
    while (paragraph.size() < 200 + words.Below(600)) {
      if (!paragraph.empty()) paragraph += ' ';
      paragraph += words.Word();
      const unsigned mark = words.Below(30);
      if (mark == 0) paragraph += " \xE2\x80\x94";          // dash
      if (mark == 1) paragraph += " \xD0\xBF\xD1\x80\xD0\xB8";  // Cyrillic
      if (mark == 2) paragraph += " x=1";
      if (mark == 3) paragraph += '.';
    }
    text += paragraph + "\r\n\r\n";
  }
  return text;
}

Message AlternativeMessage(Words& words, unsigned n) {
  Message m;
  CommonHeader(m, words, n);
  const std::size_t size = 7000 + words.Below(7000);
  m.plain = Paragraphs(words, size);
  m.html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>\r\n"
           "<body style=\"font-family: Arial, sans-serif; font-size: 14px;\">\r\n";
  for (std::size_t at = 0; at < m.plain.size();) {
    const std::size_t end = m.plain.find("\r\n\r\n", at);
    m.html += "<p class=\"text\" style=\"margin: 0 0 12px 0;\">" + m.plain.substr(at, end - at) + "</p>\r\n";
    at = end + 4;
  }
  m.html += "</body></html>\r\n";
  const std::string boundary = "=_alt_" + std::to_string(n);
  m.bytes += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
             QuotedPrintable(m.plain) + "\r\n--" + boundary +
             "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
             QuotedPrintable(m.html) + "\r\n--" + boundary + "--\r\n";
  return m;
}

// Words of a correspondence in Russian with Chinese and Japanese in it, an
// emoji now and then, among the Latin words of the other corpora.
constexpr std::string_view kCyrillic[] = {
    "письмо", "отчёт",  "встреча", "проект", "пожалуйста", "спасибо", "завтра", "сервер", "квартал", "бюджет",
    "и",      "в",      "на",      "по",     "команда",    "привет",  "данные", "цифры",  "после",   "обзор"};
constexpr std::string_view kCjk[] = {"中文", "邮件", "会议", "报告", "谢谢", "明日", "会議", "よろしく", "お願いします", "資料"};
constexpr std::string_view kEmoji[] = {"\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D", "\xF0\x9F\x8E\x89", "\xE2\x80\x94"};

std::string_view Utf8Word(Words& words) {
  const unsigned pick = words.Below(20);
  if (pick < 11) return kCyrillic[words.Below(std::size(kCyrillic))];
  if (pick < 15) return words.Word();
  if (pick < 19) return kCjk[words.Below(std::size(kCjk))];
  return kEmoji[words.Below(std::size(kEmoji))];
}

// Lines of at most `width` bytes (about 60 letters of Cyrillic), about
// `size` bytes in all; one in about 40 starts with a dot.
std::vector<std::string> Utf8Lines(Words& words, std::size_t size, std::size_t width) {
  std::vector<std::string> lines;
  std::size_t total = 0;
  while (total < size) {
    std::string line = words.Below(40) == 0 ? "." : "";
    while (line.size() < width - 24) {
      if (!line.empty() && line != ".") line += ' ';
      line += Utf8Word(words);
      if (words.Below(9) == 0) line += words.Below(2) ? "." : ",";
    }
    if (words.Below(12) == 0) line.clear();
    total += line.size() + 2;
    lines.push_back(std::move(line));
  }
  return lines;
}

// A header field's value as encoded words in UTF-8, as mail programs send it.
std::string EncodedField(std::string_view text) {
  return EncodeHeaderWords(text, AddressSpecials, 'B', bit8, "utf-8");
}

Message Utf8Message(Words& words, unsigned n) {
  Message m;
  CommonHeader(m, words, n);
  const std::string asciiSubject = "Subject: " + m.subject, asciiFrom = "From: " + m.from;
  m.subject = "Re: " + std::string(kCyrillic[words.Below(std::size(kCyrillic))]) + " " +
              std::string(kCjk[words.Below(std::size(kCjk))]) + " " + std::to_string(n);
  m.from = "Анна Петрова <anna.petrova" + std::to_string(n % 97) + "@example.org>";
  m.bytes.replace(m.bytes.find(asciiSubject), asciiSubject.size(), "Subject: " + EncodedField(m.subject));
  m.bytes.replace(m.bytes.find(asciiFrom), asciiFrom.size(),
                  "From: " + EncodedField(m.from.substr(0, m.from.find(" <"))) + m.from.substr(m.from.find(" <")));
  m.body = Utf8Lines(words, 2600, 110);
  m.bytes += n % 2 ? "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                         QuotedPrintable(Joined(m.body))
                   : "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + Joined(m.body);
  return m;
}

// The message as it comes after RETR: lines that start with a dot get one
// more, and "." ends it.
void AppendStuffed(std::string& wire, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    if (bytes[at] == '.') wire += '.';
    wire.append(bytes.substr(at, end - at));
    at = end;
  }
  wire += ".\r\n";
}

void Finish(Corpus& corpus) {
  for (const Message& m : corpus.messages) {
    AppendStuffed(corpus.wire, m.bytes);
    corpus.bytes += m.bytes.size();
  }
}

std::vector<Corpus> MakeCorpora(double scale) {
  const auto count = [&](unsigned n) { return std::max(1u, static_cast<unsigned>(n * scale)); };
  std::vector<Corpus> corpora(4);
  Words words(2822);
  corpora[0].name = "plain 3 KB";
  for (unsigned n = 0; n < count(10000); ++n) corpora[0].messages.push_back(PlainMessage(words, n));
  corpora[1].name = "5 MiB Base64";
  const std::size_t size = scale < 1 ? static_cast<std::size_t>(5 * 1024 * 1024 * scale) : 5 * 1024 * 1024;
  for (unsigned n = 0; n < count(20); ++n) corpora[1].messages.push_back(AttachmentMessage(words, n, size));
  corpora[2].name = "alternative QP";
  for (unsigned n = 0; n < count(200); ++n) corpora[2].messages.push_back(AlternativeMessage(words, n));
  corpora[3].name = "UTF-8 text";
  for (unsigned n = 0; n < count(10000); ++n) corpora[3].messages.push_back(Utf8Message(words, n));
  for (Corpus& c : corpora) Finish(c);
  return corpora;
}

// ---------------------------------------------------------------- loopback

class Listener {
public:
  Listener() {
    fd_ = bench::ListenOnLoopback(port_);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Accepts one connection on a thread and sends the bytes into it.
  std::thread Serve(const std::string& bytes) {
    return std::thread([this, &bytes] {
      const int fd = accept(fd_, nullptr, nullptr);
      if (fd < 0) Die("accept");
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) Die("send");
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  // Accepts one connection on a thread and reads it to its end, counting.
  std::thread Drain(std::size_t& received) {
    return std::thread([this, &received] {
      const int fd = accept(fd_, nullptr, nullptr);
      if (fd < 0) Die("accept");
      std::vector<char> buffer(1 << 16);
      for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) Die("recv");
        if (n == 0) break;
        received += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }

  void Connect(TIdTCPClient& client) {
    client.SetHost("127.0.0.1");
    client.SetPort(port_);
    client.OpenSession();
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

// ---------------------------------------------------------------- the kinds

using Clock = std::chrono::steady_clock;


// Wall and thread CPU seconds gathered over the timed stretches.
struct Spent {
  double wall = 0, cpu = 0;
  Clock::time_point wallStart;
  double cpuStart = 0;
  void Start() {
    cpuStart = ThreadCpuSeconds();
    wallStart = Clock::now();
  }
  void Stop() {
    wall += std::chrono::duration<double>(Clock::now() - wallStart).count();
    cpu += ThreadCpuSeconds() - cpuStart;
  }
};

void Remove(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

struct Check {
  std::size_t parts = 0, attachmentBytes = 0, textBytes = 0;
  std::size_t textLines = 0, shownLines = 0, replaced = 0;
};

// What the fetch commands do with a message before they show it; an HTML
// part beside a plain one stays unshown there, so it is not read here.
void Show(const TIdMessage& message, Check& check) {
  const auto take = [&](const TextToShow& shown, const StringList& lines) {
    check.shownLines += static_cast<std::size_t>(shown.Lines().Count());
    check.textLines += static_cast<std::size_t>(lines.Count());
    check.replaced += shown.replaced;
  };
  take(ShownLines(message.Body(), message.ContentType()), message.Body());
  std::vector<std::pair<const TIdText*, std::string>> texts;
  bool plain = false;
  for (int p = 0; p < message.Parts().Count(); ++p) {
    if (const auto* text = dynamic_cast<const TIdText*>(&message.Parts().Items(p))) {
      const std::string type = text->ContentType();
      texts.emplace_back(text, type.empty() ? message.ContentType() : type);
      plain = plain || !IsHtmlText(texts.back().second);
    }
  }
  for (const auto& [text, type] : texts)
    if (!plain || !IsHtmlText(type)) take(ShownLines(text->Body(), type), text->Body());
}

// Seconds our reader takes for the corpus over loopback, with the text
// converted for showing when `show` is set.
Spent ReadOurs(Listener& listener, const Corpus& corpus, Check& check, bool show) {
  std::thread peer = listener.Serve(corpus.wire);
  TIdMessageClient client;
  listener.Connect(client);
  TIdMessage message;
  std::vector<std::string> files;
  Spent spent;
  for (std::size_t i = 0; i < corpus.messages.size(); ++i) {
    spent.Start();
    message.ClearMessage();
    if (client.ReadMessageHeader(message, "").empty()) client.ReadMessageBody(message, ".");
    if (show) Show(message, check);
    spent.Stop();
    for (int p = 0; p < message.Parts().Count(); ++p) {
      const TIdMessagePart& part = message.Parts().Items(p);
      ++check.parts;
      if (const auto* text = dynamic_cast<const TIdText*>(&part))
        for (const std::string& line : text->Body()) check.textBytes += line.size() + 2;
      if (!part.DataFilePath().empty()) {
        check.attachmentBytes += std::filesystem::file_size(part.DataFilePath());
        Remove(part.DataFilePath());
      }
    }
    for (const std::string& line : message.Body()) check.textBytes += line.size() + 2;
  }
  message.ClearMessage();
  client.CloseSession();
  peer.join();
  return spent;
}

struct GMimeWork {
  Check* check;
  std::vector<std::string> files;
};

void TakePart(GMimeObject* parent, GMimeObject* object, gpointer data) {
  auto& work = *static_cast<GMimeWork*>(data);
  if (!GMIME_IS_PART(object)) return;
  // Our reader keeps a single-part message's text in Body, not as a part,
  // unless it is encoded as a whole.
  GMimePart* part = GMIME_PART(object);
  const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(part);
  if (GMIME_IS_MULTIPART(parent) || encoding == GMIME_CONTENT_ENCODING_BASE64 ||
      encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)
    ++work.check->parts;
  if (GMIME_IS_TEXT_PART(object) && !g_mime_part_is_attachment(part)) {
    // The decoded bytes, as our reader keeps them: no charset conversion
    // (g_mime_text_part_get_text would add one to UTF-8).
    GByteArray* text = g_byte_array_new();
    GMimeStream* memory = g_mime_stream_mem_new_with_byte_array(text);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(memory), FALSE);
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), memory);
    work.check->textBytes += text->len;
    g_object_unref(memory);
    g_byte_array_free(text, TRUE);
    return;
  }
  const std::string path = NewTempFileName();
  GMimeStream* file = g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_TRUNC, 0600, nullptr);
  if (!file) Die("g_mime_stream_fs_open");
  g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), file);
  g_mime_stream_flush(file);
  g_object_unref(file);
  work.files.push_back(path);
}

// Seconds GMime takes for the same messages from memory.
Spent ReadGMime(const Corpus& corpus, Check& check) {
  Spent spent;
  for (const Message& m : corpus.messages) {
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(m.bytes.data(), m.bytes.size());
    GMimeWork work{&check, {}};
    spent.Start();
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (!message) Die("g_mime_parser_construct_message");
    // The fields our reader fills from the header.
    g_mime_message_get_from(message);
    g_mime_message_get_to(message);
    g_mime_message_get_subject(message);
    g_mime_message_get_message_id(message);
    if (GDateTime* date = g_mime_message_get_date(message)) g_date_time_get_year(date);
    g_mime_message_foreach(message, TakePart, &work);
    g_object_unref(message);
    g_object_unref(parser);
    spent.Stop();
    g_object_unref(stream);
    for (const std::string& path : work.files) {
      check.attachmentBytes += std::filesystem::file_size(path);
      Remove(path);
    }
  }
  return spent;
}

StringList Lines(std::string_view text) {
  StringList lines;
  lines.SetText(text);
  return lines;
}

// Our writer's seconds for the corpus into a draining peer; `sent` gets the
// bytes the peer received. The messages are built outside the timing.
Spent WriteOurs(Listener& listener, const Corpus& corpus, const std::vector<std::string>& attachmentFiles,
                 std::size_t& sent) {
  sent = 0;
  std::thread peer = listener.Drain(sent);
  TIdMessageClient client;
  listener.Connect(client);
  Spent spent;
  for (std::size_t i = 0; i < corpus.messages.size(); ++i) {
    const Message& m = corpus.messages[i];
    TIdMessage message;
    message.From().SetText(m.from);
    message.Recipients().SetAddressesText(m.to);
    message.SetSubject(m.subject);
    message.SetMessageId(m.messageId);
    message.SetDate(46371.5);
    StringList received;
    for (const std::string& r : m.received) received.Add(r);
    message.SetExtraHeaders(received);
    if (!m.body.empty()) {
      for (const std::string& line : m.body) message.Body().Add(line);
    } else if (!m.attachment.empty()) {
      TIdText& text = message.Parts().Add<TIdText>();
      text.SetContentType("text/plain; charset=us-ascii");
      text.SetContentTransfer("7bit");
      text.SetBody(Lines(m.preface));
      TIdAttachment& attachment = message.Parts().Add<TIdAttachment>(attachmentFiles[i]);
      attachment.SetContentType("application/octet-stream");
    } else {
      TIdText& plain = message.Parts().Add<TIdText>();
      plain.SetContentType("text/plain; charset=utf-8");
      plain.SetBody(Lines(m.plain));
      TIdText& html = message.Parts().Add<TIdText>();
      html.SetContentType("text/html; charset=utf-8");
      html.SetBody(Lines(m.html));
    }
    spent.Start();
    client.WriteMessage(message);
    client.WriteText(".\r\n");
    spent.Stop();
  }
  // The last bytes may still be on their way: wait for the peer to have them.
  spent.Start();
  client.CloseSession();
  peer.join();
  spent.Stop();
  return spent;
}

// NaN for a kind that did not run.

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  // For profiling one piece: the corpora ("14") and the kinds ("o" ours,
  // "s" ours and shown, "g" GMime, "w" write) to run; the figures table
  // needs all of them.
  const char* only = argc > 3 ? argv[3] : nullptr;
  const char* kinds = argc > 4 ? argv[4] : nullptr;
  RegisterMessageCoders();
  g_mime_init();

  std::vector<Corpus> corpora = MakeCorpora(scale > 0 ? scale : 1.0);
  // The writer's attachments, one file per message, made once.
  std::vector<std::string> attachmentFiles;
  for (const Message& m : corpora[1].messages) {
    attachmentFiles.push_back(NewTempFileName());
    std::FILE* f = std::fopen(attachmentFiles.back().c_str(), "wb");
    if (!f || std::fwrite(m.attachment.data(), 1, m.attachment.size(), f) != m.attachment.size()) Die("attachment");
    std::fclose(f);
  }

  Listener listener;
  struct Figures {
    std::vector<double> ours, shown, gmime, write, oursCpu, shownCpu, gmimeCpu;
    std::size_t written = 0;
  };
  std::vector<Figures> figures(corpora.size());
  std::vector<std::size_t> replacedPerRound(corpora.size());
  const auto chosen = [](const char* list, char what) { return !list || std::strchr(list, what); };
  for (int round = 0; round < rounds; ++round)
    for (std::size_t c = 0; c < corpora.size(); ++c) {
      if (!chosen(only, static_cast<char>('1' + c))) continue;
      Check a, b, shown;
      Figures& f = figures[c];
      const auto readOurs = [&] {
        if (!chosen(kinds, 'o')) return;
        const Spent spent = ReadOurs(listener, corpora[c], a, false);
        f.ours.push_back(spent.wall);
        f.oursCpu.push_back(spent.cpu);
      };
      const auto readShown = [&] {
        if (!chosen(kinds, 's')) return;
        const Spent spent = ReadOurs(listener, corpora[c], shown, true);
        f.shown.push_back(spent.wall);
        f.shownCpu.push_back(spent.cpu);
      };
      // Neither goes first every time: the one after may find caches warm.
      if (round % 2) {
        readShown();
        readOurs();
      } else {
        readOurs();
        readShown();
      }
      if (chosen(kinds, 'g')) {
        const Spent spent = ReadGMime(corpora[c], b);
        f.gmime.push_back(spent.wall);
        f.gmimeCpu.push_back(spent.cpu);
      }
      if (chosen(kinds, 'w')) f.write.push_back(WriteOurs(listener, corpora[c], attachmentFiles, f.written).wall);
      replacedPerRound[c] = shown.replaced;
      // Every line read is shown as one line.
      if (chosen(kinds, 's') && shown.shownLines != shown.textLines) {
        std::fprintf(stderr, "%s: %zu lines read, %zu shown\n", corpora[c].name, shown.textLines, shown.shownLines);
        return 1;
      }
      if (kinds) continue;
      // Both must have done the same work: the same parts, the same bytes
      // of attachments; text sizes differ only by line breaks and charset.
      if (a.parts != b.parts || a.attachmentBytes != b.attachmentBytes) {
        std::fprintf(stderr, "%s: ours %zu parts %zu attachment bytes, GMime %zu parts %zu attachment bytes\n",
                     corpora[c].name, a.parts, a.attachmentBytes, b.parts, b.attachmentBytes);
        return 1;
      }
    }
  for (const std::string& path : attachmentFiles) Remove(path);
  std::printf("%d rounds, medians; reading = ReadMessageHeader + ReadMessageBody over loopback (ours)\n"
              "against g_mime_parser_construct_message + decoding from memory (GMime)\n\n",
              rounds);
  std::printf("%-16s %6s %9s  %14s %14s %6s %9s  %12s\n", "corpus", "msgs", "MB", "ours", "GMime", "ratio", "cpu ratio",
              "write");
  for (std::size_t c = 0; c < corpora.size(); ++c) {
    const Corpus& corpus = corpora[c];
    if (figures[c].ours.empty() && figures[c].gmime.empty() && figures[c].write.empty()) continue;
    const double ours = Median(figures[c].ours), gmime = Median(figures[c].gmime);
    const double write = Median(figures[c].write);
    const double cpuRatio = Median(figures[c].gmimeCpu) / Median(figures[c].oursCpu);
    const double mb = static_cast<double>(corpus.bytes) / 1e6;
    const double n = static_cast<double>(corpus.messages.size());
    const double writeMb = static_cast<double>(figures[c].written) / 1e6 / write;
    if (c == 0)
      std::printf("%-16s %6zu %9.1f  %8.0f msg/s %8.0f msg/s %6.2f %9.2f  %6.1f MB/s\n", corpus.name,
                  corpus.messages.size(), mb, n / ours, n / gmime, gmime / ours, cpuRatio, writeMb);
    else
      std::printf("%-16s %6zu %9.1f  %9.1f MB/s %9.1f MB/s %6.2f %9.2f  %6.1f MB/s\n", corpus.name,
                  corpus.messages.size(), mb, mb / ours, mb / gmime, gmime / ours, cpuRatio, writeMb);
  }
  std::printf("\nratio = ours / GMime (speed, wall time); cpu ratio the same by the reading thread's CPU time\n"
              "(ours without the peer's sending). Plain corpus also: ours %.1f MB/s, GMime %.1f MB/s.\n",
              static_cast<double>(corpora[0].bytes) / 1e6 / Median(figures[0].ours),
              static_cast<double>(corpora[0].bytes) / 1e6 / Median(figures[0].gmime));

  std::printf("\nShowing received text: the read, then ShownLines on every text, in code page %d\n\n",
              pochta::SystemCodePage());
  std::printf("%-16s %9s  %14s %14s %11s %10s %10s\n", "corpus", "MB", "ours", "ours+shown", "shown/ours",
              "cpu ratio", "replaced");
  for (std::size_t c = 0; c < corpora.size(); ++c) {
    const Figures& f = figures[c];
    if (f.ours.empty() || f.shown.empty()) continue;
    const double mb = static_cast<double>(corpora[c].bytes) / 1e6;
    const double ours = Median(f.ours), shown = Median(f.shown);
    std::printf("%-16s %9.1f  %9.1f MB/s %9.1f MB/s %10.3fx %9.3fx %10zu\n", corpora[c].name, mb, mb / ours,
                mb / shown, shown / ours, Median(f.shownCpu) / Median(f.oursCpu), replacedPerRound[c]);
  }
  std::printf("\nshown/ours = time of the read with the text shown over the read alone (wall; cpu ratio by\n"
              "the reading thread's CPU time); goal: at most 1.1x. replaced: characters the page lacks, per round.\n");
  return 0;
}
