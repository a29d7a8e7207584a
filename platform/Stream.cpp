/*
 * Implements the base stream's helpers and its three kinds. The base finds Size by seeking to the
 * end and back, hands nothing out in place and refuses SetSize. ReadString and WriteRest loop over
 * the virtual Read and Write. MemoryStream owns a growable string, and TIdReadMemoryStream reads a
 * block it borrows; both resolve seeks through SeekTarget. FileStream wraps a POSIX descriptor,
 * retrying calls a signal interrupts and turning failures into FileError with the path and
 * strerror text. ReplaceFile writes a temporary file beside the target and renames it over the
 * target.
 */
#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pochta {

// Three seeks: note the position, jump to the end for the size, go back.
std::int64_t Stream::Size() {
  const std::int64_t here = Position();
  const std::int64_t size = Seek(0, SeekOrigin::End);
  Seek(here, SeekOrigin::Begin);
  return size;
}

std::string_view Stream::ReadInPlace(std::size_t) { return {}; }

void Stream::SetSize(std::int64_t) { throw std::logic_error("this stream cannot change its size"); }

std::string Stream::ReadString(std::size_t count) {
  std::string out(count, '\0');
  std::size_t got = 0;
  // Read may move fewer bytes than asked, so it is repeated; at the end it gives 0 and the text
  // comes back shorter than count.
  while (got < count) {
    const std::size_t n = Read(out.data() + got, count - got);
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  return out;
}

void Stream::WriteRest(std::string_view text, std::size_t done) {
  // WriteString calls this only when one Write took less than all of a non-empty text, so done 0
  // means nothing was taken. A TIdReadMemoryStream, whose Write takes nothing, therefore throws
  // here.
  if (done == 0) throw StreamError("Stream write error");
  while (done < text.size()) {
    const std::size_t n = Write(text.data() + done, text.size() - done);
    if (n == 0) throw StreamError("Stream write error");
    done += n;
  }
}

namespace {
// Resolves a seek request against a current position and size; never below 0.
std::int64_t SeekTarget(std::int64_t offset, SeekOrigin origin, std::int64_t position, std::int64_t size) {
  std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position : size;
  // Clamped at 0 (Seek(-10, Current) at 4 gives 0); a place past the end is kept.
  return std::max<std::int64_t>(0, base + offset);
}
}  // namespace

std::size_t MemoryStream::Read(void* buffer, std::size_t count) {
  // After a seek past the end, reading gives nothing.
  if (position_ >= bytes_.size()) return 0;
  const std::size_t n = std::min(count, bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

std::size_t MemoryStream::Write(const void* buffer, std::size_t count) {
  // Writing nothing neither moves nor grows the stream, even past the end.
  if (count == 0) return 0;
  if (position_ == bytes_.size()) {
    // Appending, the usual case: no zero fill before the copy.
    bytes_.append(static_cast<const char*>(buffer), count);
  } else {
    // Writing past the end fills the gap with zero bytes: size 4, position 10, 3 bytes give size
    // 13 with bytes 4 to 9 zero.
    if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, buffer, count);
  }
  position_ += count;
  return count;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  position_ = static_cast<std::size_t>(
      pochta::SeekTarget(offset, origin, static_cast<std::int64_t>(position_), Size()));
  return static_cast<std::int64_t>(position_);
}

void MemoryStream::SetSize(std::int64_t size) {
  bytes_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, size)));
  // On shrinking, the position moves back to the new end.
  position_ = std::min(position_, bytes_.size());
}

FileStream::FileStream(const std::string& path, FileMode mode, int permissions) : path_(path) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileMode::OpenRead: flags |= O_RDONLY; break;
    case FileMode::OpenWrite: flags |= O_RDWR; break;
  }
  do {
    // The permissions apply only when Create makes a new file, and the umask still masks them; an
    // open a signal interrupts is retried.
    fd_ = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const char* what = mode == FileMode::Create ? "Cannot create file" : "Cannot open file";
    throw FileError(std::string(what) + " \"" + path + "\". " + std::strerror(errno));
  }
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A hidden temporary file in the same folder, so that the rename stays within one file system:
  // "/a/b.txt" gives "/a/.b.txt.XXXXXX", whose Xs mkostemp replaces.
  std::string temporary = folder + "." + name + ".XXXXXX";
  const auto fail = [&path](const char* what, int error) {
    throw FileError(std::string(what) + " \"" + path + "\". " + std::strerror(error));
  };
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) fail("Cannot create file", errno);
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) error = errno;
  }
  // close can report an error of an earlier write; the first error found is kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  // Renamed only when every byte was written and the file closed.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  // On any failure the temporary file is removed and the target keeps what it held.
  if (error != 0) {
    ::unlink(temporary.c_str());
    fail("Cannot write file", error);
  }
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileStream::Read(void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, count);
    // 0 means end of file.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw FileError("Cannot read \"" + path_ + "\". " + std::strerror(errno));
  }
}

std::size_t FileStream::Write(const void* buffer, std::size_t count) {
  const char* at = static_cast<const char*>(buffer);
  std::size_t done = 0;
  // Short writes are resumed, so this returns count or throws; it never moves only part.
  while (done < count) {
    const ssize_t n = ::write(fd_, at + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw FileError("Cannot write \"" + path_ + "\". " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  // Unlike the memory kinds, a target before the start is not clamped: lseek fails and FileError
  // is thrown.
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) throw FileError("Cannot seek in \"" + path_ + "\". " + std::strerror(errno));
  return at;
}

void FileStream::SetSize(std::int64_t size) {
  // ftruncate shrinks the file or grows it with zeros; the position stays where it was.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw FileError("Cannot resize \"" + path_ + "\". " + std::strerror(errno));
}

}  // namespace pochta

void TIdReadMemoryStream::AttachMemory(const void* memory, std::size_t size) {
  memory_ = static_cast<const char*>(memory);
  // Null memory makes an empty stream whatever size is given; attaching rewinds to the start.
  size_ = memory_ ? size : 0;
  position_ = 0;
}

std::size_t TIdReadMemoryStream::Read(void* buffer, std::size_t count) {
  if (position_ >= size_) return 0;
  const std::size_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, memory_ + position_, n);
  position_ += n;
  return n;
}

// The view points into the attached memory and lasts only as long as it does.
std::string_view TIdReadMemoryStream::ReadInPlace(std::size_t count) {
  if (position_ >= size_) return {};
  const std::size_t n = std::min(count, size_ - position_);
  const std::string_view view(memory_ + position_, n);
  position_ += n;
  // Coders take a line at a time with much else between, and the processor's
  // own prefetching falls behind such a reader. A prefetch never faults, so
  // an address past the end does no harm (formed as a number, not a pointer).
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(memory_ + position_) + 1024));
  return view;
}

std::int64_t TIdReadMemoryStream::Seek(std::int64_t offset, pochta::SeekOrigin origin) {
  // Size() is the attached size, so the rules match MemoryStream's.
  position_ = static_cast<std::size_t>(
      pochta::SeekTarget(offset, origin, static_cast<std::int64_t>(position_), Size()));
  return static_cast<std::int64_t>(position_);
}
