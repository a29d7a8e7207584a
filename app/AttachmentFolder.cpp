#include "app/AttachmentFolder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/LocaleCharset.h"
#include "app/MediaTypes.h"
#include "platform/ByteText.h"
#include "platform/CodePage.h"
#include "platform/Stream.h"

using pochta::FileError;

namespace {
constexpr std::size_t kMaxName = 255;
// An extension longer than this is no extension worth keeping when a name is cut.
constexpr std::size_t kMaxExtension = 16;

// Names the other common file systems refuse or take for devices.
bool Reserved(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return true;
  const std::string stem = pochta::UpperCase(name.substr(0, name.find('.')));
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (stem == device) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

// The last path element, without control characters (C1 ones of UTF-8 too).
std::string LastElementWithoutControls(std::string_view name) {
  const int page = pochta::SystemCodePage();
  std::string kept;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = pochta::CharLength(name, at, page);
    const std::string_view character = name.substr(at, length);
    at += length;
    if (character == "/" || character == "\\") {
      kept.clear();
      continue;
    }
    const auto first = static_cast<unsigned char>(character[0]);
    if (length == 1 && (first < 0x20 || first == 0x7F)) continue;
    if (page == 65001 && length == 2 && first == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0) continue;
    kept += character;
  }
  return kept;
}

std::string_view TrimName(std::string_view name) {
  while (!name.empty() && (name.front() == '.' || name.front() == '-' || pochta::IsBlank(name.front())))
    name.remove_prefix(1);
  while (!name.empty() && (name.back() == '.' || pochta::IsBlank(name.back()))) name.remove_suffix(1);
  return name;
}

// The name with `suffix` before its extension, cut to kMaxName bytes at a
// character boundary of the locale's set, the extension kept.
std::string Fitted(std::string_view name, std::string_view suffix) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtension) dot = name.size();
  const std::string_view extension = name.substr(dot);
  std::string_view stem = name.substr(0, dot);
  const std::size_t room = kMaxName - suffix.size() - extension.size();
  if (stem.size() > room) stem = stem.substr(0, pochta::CharBoundaryAtOrBefore(stem, room, LocaleCodePage()));
  return std::string(stem) + std::string(suffix) + std::string(extension);
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  throw FileError(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

// The folder and the ones above it, owner-only where we make them.
void MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string step = folder.substr(0, slash);
    if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) Fail("Cannot create folder", step, errno);
    if (slash == std::string::npos) break;
  }
}

// Copies across file systems into a file made here and nowhere else.
bool CopyInto(int folder, const std::string& name, const std::string& from, const std::string& to) {
  const int target = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (target < 0) {
    if (errno == EEXIST) return false;
    Fail("Cannot create file", to, errno);
  }
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int error = source < 0 ? errno : 0;
  std::array<char, 1 << 16> block;
  while (error == 0) {
    const ssize_t n = ::read(source, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    for (ssize_t done = 0; done < n && error == 0;) {
      const ssize_t written = ::write(target, block.data() + done, static_cast<std::size_t>(n - done));
      if (written > 0) done += written;
      else if (written < 0 && errno != EINTR) error = errno;
    }
  }
  if (source >= 0) ::close(source);
  if (::close(target) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlinkat(folder, name.c_str(), 0);
    Fail("Cannot write file", to, error);
  }
  ::unlink(from.c_str());
  return true;
}
}  // namespace

std::string SafeAttachmentName(std::string_view name, std::string_view mediaType, int number) {
  const std::string clean(TrimName(LastElementWithoutControls(name)));
  // Trimmed again: a character the locale lacks may have become a mark at an end.
  const std::string inLocale(TrimName(SystemToLocale(clean)));
  if (Reserved(inLocale)) {
    const std::string extension = ExtensionOfMediaType(mediaType);
    return "attachment-" + std::to_string(number) + (extension.empty() ? "" : "." + extension);
  }
  return Fitted(inLocale, "");
}

std::string DefaultAttachmentFolder() {
  const char* downloads = std::getenv("XDG_DOWNLOAD_DIR");
  if (downloads && downloads[0] == '/') return std::string(downloads) + "/Pochta";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : ".") + "/Downloads/Pochta";
}

std::string MoveIntoFolder(const std::string& from, const std::string& folder, std::string_view name) {
  MakeFolders(folder);
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Fail("Cannot open folder", folder, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{directory};
  const auto nameOf = [&](int copy) {
    return copy == 1 ? std::string(name) : Fitted(name, " (" + std::to_string(copy) + ")");
  };
  const auto taken = [&](int copy) {
    struct stat entry {};
    return ::fstatat(directory, nameOf(copy).c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  };
  // The first free number found in a few looks rather than one per copy
  // already there; the no-replace move below still decides.
  int first = 1;
  if (taken(1)) {
    int low = 1, high = 2;
    while (high < (1 << 20) && taken(high)) low = std::exchange(high, high * 2);
    while (high - low > 1) {
      const int middle = low + (high - low) / 2;
      (taken(middle) ? low : high) = middle;
    }
    first = high;
  }
  for (int copy = first; copy < first + 100000; ++copy) {
    const std::string candidate = nameOf(copy);
    const std::string path = folder + "/" + candidate;
    if (::renameat2(AT_FDCWD, from.c_str(), directory, candidate.c_str(), RENAME_NOREPLACE) == 0) return path;
    const int error = errno;
    if (error == EEXIST) continue;
    if (error == EXDEV) {
      if (CopyInto(directory, candidate, from, path)) return path;
      continue;
    }
    if (error != EINVAL && error != ENOSYS) Fail("Cannot move file", path, error);
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::linkat(AT_FDCWD, from.c_str(), directory, candidate.c_str(), 0) == 0) {
      ::unlink(from.c_str());
      return path;
    }
    if (errno == EEXIST) continue;
    if (errno == EXDEV && CopyInto(directory, candidate, from, path)) return path;
    Fail("Cannot move file", path, errno);
  }
  Fail("Cannot move file", folder + "/" + std::string(name), EEXIST);
}
