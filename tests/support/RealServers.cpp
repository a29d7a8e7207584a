/*
 * Loads the sandbox's ports, credentials and folders from a KEY=VALUE env file once, in the
 * constructor, and keeps them for the getters. Every later operation works on the folders those
 * values name. The Maildir value is the mailbox's new folder, so each mailbox operation takes its
 * parent as the root that holds tmp, new and cur. DepositMessage writes into tmp and renames into
 * new, ClearMailbox empties the folders and drops the POP3 server's index, and MessageCount counts
 * new plus cur. WaitForMessages and MailboxSettlesAt poll that count every 10 ms until their
 * condition holds or the wait runs out.
 */
#include "tests/support/RealServers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Dovecot's mail user: it refuses mail owned by root.
constexpr uid_t kMailUid = 8;
constexpr gid_t kMailGid = 8;

// Splits each line at its first '=', so a value may itself hold '='. Lines without '=' are
// skipped, a repeated key keeps its last value, and nothing is trimmed, so a space around '='
// stays part of the key or the value.
std::map<std::string, std::string> ReadEnvFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the servers' env file " + path);
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// An empty value counts as missing, so every field the constructor fills is non-empty.
std::string Value(const std::map<std::string, std::string>& values, const std::string& name) {
  const auto found = values.find(name);
  if (found == values.end() || found->second.empty()) throw std::runtime_error("the servers' env file lacks " + name);
  return found->second;
}

// from_chars must consume the whole text: "25x" fails the end check, "0" and "70000" fail the
// range 1..65535, and a leading space, sign or plus fails the parse.
int PortValue(const std::map<std::string, std::string>& values, const std::string& name) {
  const std::string text = Value(values, name);
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port <= 0 || port > 65535)
    throw std::runtime_error("the servers' env file has no port in " + name);
  return port;
}

// Counts only regular files, so subfolders are ignored; directory_iterator throws filesystem_error
// when the folder does not exist.
std::size_t FilesIn(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) ++count;
  return count;
}

// Drops each CR that a LF follows and keeps every other byte, a lone CR included: "a\r\nb\rc"
// becomes "a\nb\rc".
std::string LfLineEnds(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) out += bytes[i];
  return out;
}

// write may take fewer bytes than offered, so the loop resumes from `done`; EINTR retries, and any
// other failure throws with the path.
void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

// The first missing, empty or malformed entry throws and stops the reading, so a constructed
// object has every field set.
RealServers::RealServers(const std::string& envFile) {
  const auto values = ReadEnvFile(envFile);
  host_ = Value(values, "POCHTA_HOST");
  pop3Port_ = PortValue(values, "POCHTA_POP3_PORT");
  smtpPort_ = PortValue(values, "POCHTA_SMTP_PORT");
  caFile_ = Value(values, "POCHTA_CA_FILE");
  pop3sPort_ = PortValue(values, "POCHTA_POP3S_PORT");
  pop3NoTlsPort_ = PortValue(values, "POCHTA_POP3_NOTLS_PORT");
  smtpsPort_ = PortValue(values, "POCHTA_SMTPS_PORT");
  smtpNoTlsPort_ = PortValue(values, "POCHTA_SMTP_NOTLS_PORT");
  smtpsExpiredPort_ = PortValue(values, "POCHTA_SMTPS_EXPIRED_PORT");
  smtpsWrongNamePort_ = PortValue(values, "POCHTA_SMTPS_WRONG_NAME_PORT");
  smtpsUnknownCAPort_ = PortValue(values, "POCHTA_SMTPS_UNKNOWN_CA_PORT");
  aiosmtpdPort_ = PortValue(values, "POCHTA_AIOSMTPD_PORT");
  socksPort_ = PortValue(values, "POCHTA_SOCKS_PORT");
  socksAuthPort_ = PortValue(values, "POCHTA_SOCKS_AUTH_PORT");
  socksUser_ = Value(values, "POCHTA_SOCKS_USER");
  socksPassword_ = Value(values, "POCHTA_SOCKS_PASSWORD");
  microsocksPort_ = PortValue(values, "POCHTA_MICROSOCKS_PORT");
  microsocksAuthPort_ = PortValue(values, "POCHTA_MICROSOCKS_AUTH_PORT");
  microsocksUser_ = Value(values, "POCHTA_MICROSOCKS_USER");
  microsocksPassword_ = Value(values, "POCHTA_MICROSOCKS_PASSWORD");
  sshSocksPort_ = PortValue(values, "POCHTA_SSH_SOCKS_PORT");
  mailUser_ = Value(values, "POCHTA_MAIL_USER");
  mailAddress_ = Value(values, "POCHTA_MAIL_ADDRESS");
  mailPassword_ = Value(values, "POCHTA_MAIL_PASSWORD");
  maildir_ = Value(values, "POCHTA_MAILDIR");
  aiosmtpdFolder_ = Value(values, "POCHTA_AIOSMTPD_FOLDER");
}

// An unset or empty variable gives an empty optional; a set variable naming an unreadable or
// incomplete file throws from the constructor instead.
std::optional<RealServers> RealServers::FromEnvironment() {
  const char* path = std::getenv("POCHTA_SERVERS_ENV");
  if (!path || !*path) return std::nullopt;
  return RealServers(path);
}

void RealServers::DepositMessage(std::string_view bytes) const {
  // Shared by every call in the process, so two deposits within the same second still get
  // different names.
  static std::atomic<unsigned> sequence{0};
  const fs::path box = fs::path(maildir_).parent_path();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Maildir's unique name: time, process, and a count within the process.
  const std::string name = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count()) + ".P" +
                           std::to_string(getpid()) + "Q" + std::to_string(++sequence) + ".pochta-test";
  const std::string temporary = (box / "tmp" / name).string();
  // O_EXCL makes an existing file of that name an error rather than overwriting it.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + temporary + ": " + std::strerror(errno));
  try {
    WriteAll(fd, LfLineEnds(bytes), temporary);
    // Ownership is changed before the rename, so the file never appears in new/ with the wrong
    // owner.
    if (fchown(fd, kMailUid, kMailGid) != 0)
      throw std::runtime_error("cannot give " + temporary + " to the mail user: " + std::strerror(errno));
  } catch (...) {
    // The half-written file is closed and removed before rethrowing, so tmp keeps no leftover.
    close(fd);
    unlink(temporary.c_str());
    throw;
  }
  close(fd);
  // fs::rename throws filesystem_error on failure, which leaves the file in tmp.
  fs::rename(temporary, box / "new" / name);
}

void RealServers::ClearMailbox() const {
  // Throws filesystem_error if any of the four folders is missing.
  const fs::path box = fs::path(maildir_).parent_path();
  for (const fs::path& folder : {box / "new", box / "cur", box / "tmp", fs::path(aiosmtpdFolder_)})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) fs::remove(entry.path());
  // Dovecot's index still lists files removed behind its back when their
  // folder changed within the second of its last look: STAT then counts
  // messages that RETR cannot find. Without an index it reads the folders anew.
  for (const auto& entry : fs::directory_iterator(box)) {
    const std::string name = entry.path().filename().string();
    // The prefix match covers dovecot.index and every file that starts with that name.
    if (entry.is_regular_file() && (name.starts_with("dovecot.index") || name == "dovecot-uidlist"))
      fs::remove(entry.path());
  }
}

// A message read by a client moves from new to cur, so the sum does not change across a read.
std::size_t RealServers::MessageCount() const {
  const fs::path box = fs::path(maildir_).parent_path();
  return FilesIn(box / "new") + FilesIn(box / "cur");
}

namespace {

// A condition that already holds returns true at once, even with a zero wait. Otherwise it checks
// every 10 ms, and the last check may fall up to one sleep past the deadline before false is
// returned.
template <class Done>
bool PollUntil(Done done, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

bool RealServers::WaitForMessages(std::size_t count, std::chrono::milliseconds wait) const {
  // At least: more messages than `count` still count as success.
  return PollUntil([&] { return MessageCount() >= count; }, wait);
}

bool RealServers::MailboxSettlesAt(std::size_t count, std::chrono::milliseconds wait) const {
  // Exactly: a count that overshoots keeps polling until the wait runs out.
  return PollUntil([&] { return MessageCount() == count; }, wait);
}

std::vector<std::string> RealServers::AiosmtpdMessages() const {
  std::vector<fs::path> files;  // named by a count of equal width, so sorting by name sorts by arrival
  for (const auto& entry : fs::directory_iterator(aiosmtpdFolder_))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // The full paths share the folder prefix, so sorting them sorts by file name.
  std::sort(files.begin(), files.end());
  std::vector<std::string> messages;
  for (const auto& file : files) messages.push_back(ReadWholeFile(file.string()));
  return messages;
}
