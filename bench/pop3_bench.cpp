// Our POP3 client against the sandbox's Dovecot on loopback, for
// bench/pop3_bench.sh, which times curl's POP3 client on the same mailbox.
//
//   pop3_bench ENV_FILE fill-large   one message of about 50 MB, a Base64 attachment
//   pop3_bench ENV_FILE fill-text    one text message of about 50 MB, Cyrillic in UTF-8
//   pop3_bench ENV_FILE fill-many    1,000 plain messages of about 5 KB
//   pop3_bench ENV_FILE large        RETR 1, the attachment decoded into its file
//   pop3_bench ENV_FILE large-tls    the same over TLS from the first byte
//                                    (Dovecot's POP3 over TLS, the sandbox's CA)
//   pop3_bench ENV_FILE text         RETR 1 and the text as the window gets it
//                                    (system code page to UTF-8)
//   pop3_bench ENV_FILE many         RETR 1 ... RETR n in one session
//
// ENV_FILE is the servers.env of scripts/servers.sh. Reading prints the
// seconds taken (login to QUIT) and deletes nothing. Attachments go to
// TMPDIR and are removed after they were measured.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "coders/IdCoderMIME.h"
#include "coders/MessageCoders.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "platform/CharsetConverter.h"
#include "platform/CodePage.h"
#include "protocols/IdPOP3.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kMailUser = 8;  // Dovecot's mail user owns the Maildir
constexpr int kManyMessages = 1000;

std::map<std::string, std::string> ReadEnv(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// Written as a delivery would be: LF line ends, in tmp/, then renamed into new/.
void Deposit(const fs::path& box, const std::string& name, const std::string& lfText) {
  const fs::path temporary = box / "tmp" / name;
  {
    std::ofstream out(temporary, std::ios::binary);
    out.write(lfText.data(), static_cast<std::streamsize>(lfText.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  if (chown(temporary.c_str(), kMailUser, kMailUser) != 0) throw std::runtime_error("cannot chown " + temporary.string());
  fs::rename(temporary, box / "new" / name);
}

void ClearBox(const fs::path& box) {
  for (const char* folder : {"new", "cur", "tmp"})
    for (const auto& entry : fs::directory_iterator(box / folder)) fs::remove(entry.path());
}

void FillLarge(const fs::path& box) {
  // 57 bytes make a 76-character line: 50 MB of lines with their CR LF.
  const std::size_t bytes = 50'000'000 / 78 * 57;
  std::mt19937_64 random(1);
  std::string data(bytes, '\0');
  for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&data[i], &word, 8);
  }
  const std::string base64 = TIdEncoderMIME().EncodeText(data);
  std::string text =
      "From: tester@localhost\nSubject: large\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\n"
      "Content-Type: application/octet-stream; name=\"large.bin\"\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename=\"large.bin\"\n\n";
  text.reserve(text.size() + base64.size() / 76 * 77 + 64);
  for (std::size_t at = 0; at < base64.size(); at += 76) text.append(base64, at, 76).push_back('\n');
  text += "--b1--\n";
  Deposit(box, "1.large.pochta-bench", text);
  std::printf("deposited one message of %zu bytes (%zu attachment bytes)\n", text.size(), bytes);
}

void FillText(const fs::path& box) {
  const std::string line = "Съешь же ещё этих мягких французских булок, да выпей чаю. 0123456789";
  std::string text =
      "From: tester@localhost\nSubject: text\nMIME-Version: 1.0\n"
      "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
  while (text.size() < 50'000'000) text += line + "\n";
  Deposit(box, "1.text.pochta-bench", text);
  std::printf("deposited one text message of %zu bytes\n", text.size());
}

void FillMany(const fs::path& box) {
  std::string line;
  for (int i = 0; i < 72; ++i) line += static_cast<char>('a' + i % 26);
  for (int n = 1; n <= kManyMessages; ++n) {
    std::string text = "From: tester@localhost\nTo: tester@localhost\nSubject: message " + std::to_string(n) + "\n\n";
    while (text.size() < 5000) text += line + "\n";
    char name[64];
    std::snprintf(name, sizeof name, "%06d.many.pochta-bench", n);
    Deposit(box, name, text);
  }
  std::printf("deposited %d messages of about 5 KB\n", kManyMessages);
}

enum class Step { Large, Text, Many };

double Read(const std::map<std::string, std::string>& env, Step step, bool tls = false) {
  const bool large = step != Step::Many;
  TIdPOP3 client;
  client.SetHost(env.at("POCHTA_HOST"));
  client.SetPort(std::stoi(env.at(tls ? "POCHTA_POP3S_PORT" : "POCHTA_POP3_PORT")));
  if (tls) {
    client.SetUseTLS(utUseImplicitTLS);
    client.SetCAFile(env.at("POCHTA_CA_FILE"));
  }
  client.SetUsername(env.at("POCHTA_MAIL_USER"));
  client.SetPassword(env.at("POCHTA_MAIL_PASSWORD"));
  client.SetReadTimeout(60000);
  TIdMessage message;
  const auto start = std::chrono::steady_clock::now();
  client.OpenSession();
  const int count = large ? 1 : client.MessageCount();
  std::uintmax_t fileBytes = 0;
  for (int n = 1; n <= count; ++n) {
    message.ClearMessage();
    if (!client.RetrieveMessage(n, message)) throw std::runtime_error("RETR " + std::to_string(n) + " refused");
  }
  client.CloseSession();
  if (step == Step::Text) {
    // What the window is handed: the lines the reader kept (the rest waits
    // in a file, which the window only names), each from the system code
    // page to UTF-8, as the window takes them.
    pochta::CharsetConverter toWindow(pochta::SystemCodePage(), 65001);
    std::string shown;
    std::size_t marks = 0;
    for (const std::string& line : message.Body()) {
      shown.clear();
      marks += toWindow.ConvertAppending(line, shown);
    }
    if (marks > 0) throw std::runtime_error("the text lost characters");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int i = 0; i < message.Parts().Count(); ++i) {
    const std::string& path = message.Parts().Items(i).DataFilePath();
    if (path.empty()) continue;
    fileBytes += fs::file_size(path);
    fs::remove(path);
  }
  if (step == Step::Text)
    std::printf("ours text: %.3f s, %d lines kept, %ju bytes in files\n", seconds, message.Body().Count(), fileBytes);
  else if (large)
    std::printf("ours large: %.3f s, attachment %ju bytes\n", seconds, fileBytes);
  else
    std::printf("ours many: %.3f s, %d messages, %.0f messages/s\n", seconds, count, count / seconds);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ENV_FILE fill-large|fill-text|fill-many|large|large-tls|text|many\n", argv[0]);
    return 2;
  }
  try {
    RegisterMessageCoders();
    const std::map<std::string, std::string> env = ReadEnv(argv[1]);
    const fs::path box = fs::path(env.at("POCHTA_MAILDIR")).parent_path();
    const std::string what = argv[2];
    if (what == "fill-large" || what == "fill-text" || what == "fill-many") {
      ClearBox(box);
      if (what == "fill-large")
        FillLarge(box);
      else if (what == "fill-text")
        FillText(box);
      else
        FillMany(box);
    } else if (what == "large" || what == "large-tls") {
      Read(env, Step::Large, what == "large-tls");
    } else if (what == "text" || what == "many") {
      Read(env, what == "text" ? Step::Text : Step::Many);
    } else {
      std::fprintf(stderr, "unknown step %s\n", argv[2]);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pop3_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
