/*
 * Tests the helpers that store received attachments: SafeAttachmentName turns a name from a
 * message into a plain file name, the media-type helpers look up extensions and types, and
 * MoveIntoFolder moves a received temporary file into a folder under a name that is new there. The
 * move tests share one temporary directory, and each move reads a file made just before it by the
 * received lambda.
 */
#include "app/AttachmentFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/LocaleCharset.h"
#include "app/MediaTypes.h"
#include "platform/CharsetConverter.h"
#include "platform/Stream.h"
#include "tests/support/TempDir.h"

// Each case gives the name from the message, its declared media type, and the expected result for
// attachment number 7.
TEST(AttachmentFolder, NamesFromAMessageAreMadeSafe) {
  const struct {
    std::string name, type, safe;
  } cases[] = {
      {"report.pdf", "application/pdf", "report.pdf"},
      {"../../etc/passwd", "", "passwd"},
      {"/tmp/x", "", "x"},
      {"C:\\Users\\ann\\report.pdf", "", "report.pdf"},
      {"a\r\nb.txt", "", "ab.txt"},
      {std::string("a\0b", 3), "", "ab"},
      {"-rf .txt", "", "rf .txt"},
      {".bashrc", "", "bashrc"},
      {" name. . ", "", "name"},
      {"..", "application/pdf", "attachment-7.pdf"},
      {"", "image/png; name=x", "attachment-7.png"},
      {"dir/", "", "attachment-7"},
      {"CON", "text/plain", "attachment-7.txt"},
      {"lpt1.doc", "", "attachment-7"},
      {"console.txt", "", "console.txt"},
  };
  // Only the last path segment survives, whichever slash separates it. Control characters, NUL,
  // leading dashes and dots, and trailing dots and blanks are dropped. A name left empty, or equal
  // to a device name, becomes "attachment-7" plus the extension of the media type, with its
  // parameters ignored; "lpt1.doc" with no type therefore loses ".doc", while "console.txt" is
  // kept.
  for (const auto& c : cases) EXPECT_EQ(SafeAttachmentName(c.name, c.type, 7), c.safe) << c.name;

  // 300 bytes of UTF-8 fit in 255 with the extension kept and no character cut.
  std::string longName;
  // Each "Ж" is two bytes in UTF-8, so 148 of them plus ".pdf" make 300 bytes. Trimming to 255
  // must come off the stem, on a character boundary, leaving a whole "Ж" before ".pdf".
  for (int i = 0; i < 148; ++i) longName += "Ж";
  longName += ".pdf";
  const std::string fitted = SafeAttachmentName(longName, "", 1);
  EXPECT_LE(fitted.size(), 255u);
  EXPECT_TRUE(fitted.ends_with("Ж.pdf")) << fitted;
  // Only under the UTF-8 code page (65001) is the result checked as UTF-8; there the C1 control
  // U+0085 is dropped like the other control characters.
  if (LocaleCodePage() == 65001) {
    EXPECT_TRUE(pochta::IsValidUtf8(fitted));
    EXPECT_EQ(SafeAttachmentName("Отчёт\u0085.pdf", "", 1), "Отчёт.pdf");
  }
}

TEST(AttachmentFolder, MediaTypesAndExtensionsComeFromTheSystemTable) {
  // Case and parameters of the media type do not matter.
  EXPECT_EQ(ExtensionOfMediaType("Application/PDF; name=\"x\""), "pdf");
  EXPECT_EQ(ExtensionOfMediaType("x-no/such"), "");
  EXPECT_EQ(MediaTypeOfFileName("Scan.PDF"), "application/pdf");
  EXPECT_EQ(MediaTypeOfFileName("photo.jpg"), "image/jpeg");
  // A name without an extension falls back to application/octet-stream.
  EXPECT_EQ(MediaTypeOfFileName("noextension"), "application/octet-stream");
}

TEST(AttachmentFolder, FilesMoveInWithoutReplacingOrFollowingAnything) {
  TempDir dir;
  const std::string folder = dir.Path() + "kept/1";  // made, with the folder above it
  const auto received = [&](const std::string& bytes) {
    // Static, so every call makes a new temporary name and no received file overwrites another.
    static int n = 0;
    const std::string path = dir.File("tmp" + std::to_string(++n));
    WriteWholeFile(path, bytes);
    return path;
  };
  const std::string first = received("one");
  EXPECT_EQ(MoveIntoFolder(first, folder, "a.pdf"), folder + "/a.pdf");
  EXPECT_FALSE(std::filesystem::exists(first));
  // The second file with the same name gets " (2)" before the extension, and the first file is
  // left as it was.
  EXPECT_EQ(MoveIntoFolder(received("two"), folder, "a.pdf"), folder + "/a (2).pdf");
  EXPECT_EQ(ReadWholeFile(folder + "/a.pdf"), "one");
  EXPECT_EQ(ReadWholeFile(folder + "/a (2).pdf"), "two");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The folder is made with owner-only permissions.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A link planted at the name is neither followed nor replaced.
  const std::string target = dir.File("target");
  WriteWholeFile(target, "mine");
  ASSERT_EQ(::symlink(target.c_str(), (folder + "/b.txt").c_str()), 0);
  // A symbolic link counts as a taken name: the file goes beside it, and the link's target keeps
  // its content.
  EXPECT_EQ(MoveIntoFolder(received("theirs"), folder, "b.txt"), folder + "/b (2).txt");
  EXPECT_EQ(ReadWholeFile(target), "mine");
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/b.txt"));

  // Many of one name each get a name of their own.
  std::set<std::string> paths;
  for (int i = 0; i < 1000; ++i) paths.insert(MoveIntoFolder(received("x"), folder, "same"));
  // All 1000 moves must end at distinct paths.
  EXPECT_EQ(paths.size(), 1000u);

  // From another file system the file is copied, and the original removed.
  if (std::filesystem::is_directory("/dev/shm")) {
    // The process id keeps concurrent runs from sharing the file.
    const std::string elsewhere = "/dev/shm/pochta-attachment-test-" + std::to_string(::getpid());
    WriteWholeFile(elsewhere, "far");
    EXPECT_EQ(MoveIntoFolder(elsewhere, folder, "far.bin"), folder + "/far.bin");
    EXPECT_EQ(ReadWholeFile(folder + "/far.bin"), "far");
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
  }

  // A file that cannot be moved fails and leaves nothing behind.
  EXPECT_THROW(MoveIntoFolder(dir.File("missing"), folder, "c.txt"), pochta::FileError);
  EXPECT_FALSE(std::filesystem::exists(folder + "/c.txt"));
}
