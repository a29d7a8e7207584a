/*
 * Exercises three stream types: a growable memory stream, a read-only stream that reads a caller's
 * block without copying or storing it, and a file stream. Covers seeks outside the data, reads
 * that lend bytes in place, and the error type and text of each failure.
 */
#include "platform/Stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

using pochta::SeekOrigin;
using pochta::StreamError;
using pochta::FileError;
using pochta::Stream;
using pochta::MemoryStream;
using pochta::FileMode;
using pochta::FileStream;

TEST(Stream, MemoryStreamWritesReadsAndSeeks) {
  MemoryStream m;
  m.WriteString("hello world");
  EXPECT_EQ(m.Size(), 11);
  m.SetPosition(6);
  EXPECT_EQ(m.ReadString(100), "world");
  EXPECT_EQ(m.Read(nullptr, 0), 0u);
  // Five bytes back from the end of 11 is position 6, so "there!" overwrites "world" and grows the
  // data to 12 bytes.
  m.Seek(-5, SeekOrigin::End);
  m.WriteString("there!");
  EXPECT_EQ(m.Bytes(), "hello there!");
  // A seek before the start is expected to stop at position 0 rather than fail.
  m.Seek(-100, SeekOrigin::Current);
  EXPECT_EQ(m.Position(), 0);
}

TEST(Stream, ReadMemoryStreamReadsTheBlockAndStoresNothing) {
  const char block[] = "abcdef";
  TIdReadMemoryStream r;
  EXPECT_EQ(r.Size(), 0);
  r.AttachMemory(block, 4);
  EXPECT_EQ(r.Write("zz", 2), 0u);
  EXPECT_EQ(r.ReadString(10), "abcd");
  // Attaching another block starts reading from its beginning again.
  r.AttachMemory(block + 2, 3);
  EXPECT_EQ(r.Position(), 0);
  EXPECT_EQ(r.ReadString(10), "cde");
}

TEST(Stream, OnlyReadMemoryStreamsLendTheirBytesInPlace) {
  const char block[] = "abcdef";
  TIdReadMemoryStream r(block, 6);
  const std::string_view first = r.ReadInPlace(4);
  EXPECT_EQ(first, "abcd");
  // The view points into block itself, so it is usable only while block lives.
  EXPECT_EQ(first.data(), block);
  EXPECT_EQ(r.Position(), 4);
  EXPECT_EQ(r.ReadInPlace(100), "ef");
  EXPECT_TRUE(r.ReadInPlace(1).empty());
  r.SetPosition(10);  // beyond the end
  EXPECT_TRUE(r.ReadInPlace(1).empty());
  EXPECT_EQ(r.Position(), 10);

  MemoryStream m(std::string("abc"));
  // An empty result comes back here although data remains, and the position stays where it was.
  EXPECT_TRUE(m.ReadInPlace(2).empty());
  EXPECT_EQ(m.Position(), 0);
}

TEST(Stream, FileStreamReplacesAndReportsFailures) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  // Old contents longer than the new ones show that Create empties the file rather than
  // overwriting its start.
  WriteWholeFile(path, "old contents that are longer");
  {
    FileStream f(path, FileMode::Create);
    f.WriteString("new");
  }
  EXPECT_EQ(ReadWholeFile(path), "new");
  FileStream r(path, FileMode::OpenRead);
  EXPECT_EQ(r.Size(), 3);
  EXPECT_EQ(r.ReadString(10), "new");
  try {
    FileStream missing(dir.File("no/such/file"), FileMode::Create);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dir.File("no/such/file") + "\". No such file or directory");
  }
  EXPECT_THROW(FileStream(dir.File("absent"), FileMode::OpenRead), FileError);
  // Writing to a file opened for reading fails in the same family.
  EXPECT_THROW(r.WriteString("x"), FileError);
  // A stream that takes nothing is a stream failure.
  TIdReadMemoryStream readOnly;
  EXPECT_THROW(readOnly.WriteString("x"), StreamError);
}
