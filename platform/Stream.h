#pragma once
// The one stream model of the mail stack: an abstract byte stream with
// memory, file and read-only-memory kinds. The connection adapter and the
// coders build on it.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pochta {

enum class SeekOrigin { Begin, Current, End };

// The one failure family of streams: a stream that cannot take or give the
// bytes asked of it.
class StreamError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be created, opened, read, written, sought or resized:
// "Cannot create file "%s". %s", "Cannot open file "%s". %s" and the like,
// with the full path and the system's reason.
class FileError : public StreamError {
public:
  using StreamError::StreamError;
};

class Stream {
public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Both return the number of bytes moved; 0 at the end or when the stream takes nothing.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t size);

  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Begin); }

  // Up to count bytes from the position on, handed out in place where the
  // stream holds them in memory; the position moves past them and the view
  // lasts while the memory does. Streams without such memory hand out
  // nothing and stay where they are, and the caller reads instead.
  virtual std::string_view ReadInPlace(std::size_t count);

  // Convenience: up to count bytes as text, and all of a text written.
  std::string ReadString(std::size_t count);
  // Inline: coders write once per line, and one Write nearly always takes all.
  void WriteString(std::string_view text) {
    const std::size_t done = text.empty() ? 0 : Write(text.data(), text.size());
    if (done != text.size()) WriteRest(text, done);
  }

private:
  // The rest of a text from done on; a stream that takes nothing is a failure.
  void WriteRest(std::string_view text, std::size_t done);
};

// A growable stream in memory that owns its bytes.
class MemoryStream : public Stream {
public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  void SetSize(std::int64_t size) override;

  const std::string& Bytes() const { return bytes_; }
  std::string& Bytes() { return bytes_; }

private:
  std::string bytes_;
  std::size_t position_ = 0;
};


enum class FileMode {
  Create,     // create or replace, read and write
  OpenRead,   // existing file, read only; others may read and write it
  OpenWrite,  // existing file, read and write
};

// A file on disk. Failures to create or open raise FileError.
class FileStream : public Stream {
public:
  FileStream(const std::string& path, FileMode mode, int permissions = 0644);
  ~FileStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;

  const std::string& Path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
};

// Puts a new file with these bytes, readable by its owner only, in place of
// whatever the path names. The file is written beside it and renamed over
// it, so a symbolic link there is replaced, never written through, and a
// failure leaves what was there. FileError "Cannot create file "%s". %s"
// (or "Cannot write ...") names the path.
void ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace pochta

// A read-only stream over a memory block it does not own; writes store nothing.
class TIdReadMemoryStream : public pochta::Stream {
public:
  TIdReadMemoryStream() = default;
  TIdReadMemoryStream(const void* memory, std::size_t size) { AttachMemory(memory, size); }

  void AttachMemory(const void* memory, std::size_t size);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::string_view ReadInPlace(std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, pochta::SeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(size_); }

private:
  const char* memory_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
};

