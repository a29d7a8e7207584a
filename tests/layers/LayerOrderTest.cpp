// The layer order: a file may include headers of its own rank or lower,
// never higher. Ranks, lowest first:
//   platform < net < message basics (IdGlobal, IdHeaderList, IdEMailAddress,
//   MimeSyntax)
//   < coders < message composite (the rest of message/, and the part coder
//   framework coders/IdMessageCoder* and coders/MessageCoders*, which work on
//   whole messages) < protocols < app < bench, fuzz and tests.
// Tests, benchmarks and fuzz targets share fixtures only through tests/support/.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kAbove = 7;  // bench, fuzz and tests

bool IsMessageBasic(std::string_view path) {
  for (const std::string_view unit : {"message/IdGlobal.", "message/IdHeaderList.", "message/IdEMailAddress.",
                                      "message/MimeSyntax."})
    if (path.starts_with(unit)) return true;
  return false;
}

// The part coders work on messages, so they rank with the message composite.
bool IsPartCoder(std::string_view path) {
  return path.starts_with("coders/IdMessageCoder") || path.starts_with("coders/MessageCoders.");
}

// The rank of a file by its path from the project root; nullopt outside the layers.
std::optional<int> Rank(std::string_view path) {
  if (path.starts_with("platform/")) return 0;
  if (path.starts_with("net/")) return 1;
  if (path.starts_with("message/")) return IsMessageBasic(path) ? 2 : 4;
  if (path.starts_with("coders/")) return IsPartCoder(path) ? 4 : 3;
  if (path.starts_with("protocols/")) return 5;
  if (path.starts_with("app/")) return 6;
  if (path.starts_with("bench/") || path.starts_with("fuzz/") || path.starts_with("tests/")) return kAbove;
  return std::nullopt;
}

// The folder of a test file under tests/ ("tests/net/"), or empty.
std::string_view TestFolder(std::string_view path) {
  if (!path.starts_with("tests/")) return {};
  const std::size_t slash = path.find('/', 6);
  return slash == std::string_view::npos ? path.substr(0, 6) : path.substr(0, slash + 1);
}

// Whether `file` may include the project header `header`.
bool MayInclude(std::string_view file, std::string_view header) {
  const std::optional<int> from = Rank(file), to = Rank(header);
  if (!from || !to) return true;
  if (*to > *from) return false;
  // Among the files above the stack, only tests/support is shared.
  if (*to == kAbove) {
    const std::string_view folder = TestFolder(header);
    return folder == "tests/support/" || (!folder.empty() && folder == TestFolder(file));
  }
  return true;
}

TEST(LayerOrder, RanksFollowTheWrittenOrder) {
  struct Case {
    const char* file;
    const char* header;
    bool allowed;
  } cases[] = {
      {"net/IdStack.cpp", "platform/ByteText.h", true},
      {"net/IdStack.cpp", "message/IdGlobal.h", false},
      {"message/IdGlobal.cpp", "net/IdException.h", true},
      {"message/IdHeaderList.cpp", "coders/IdCoderHeader.h", false},
      {"coders/IdCoderHeader.cpp", "message/IdEMailAddress.h", true},
      {"coders/IdCoder.cpp", "message/IdMessage.h", false},
      {"message/IdMessage.cpp", "coders/IdCoder.h", true},
      {"message/IdMessage.cpp", "coders/IdMessageCoder.h", true},
      {"coders/IdMessageCoderMIME.cpp", "message/IdMessage.h", true},
      {"coders/MessageCoders.cpp", "coders/IdMessageCoderUUE.h", true},
      {"coders/IdMessageCoder.cpp", "coders/IdCoderMIME.h", true},
      {"coders/IdCoderMIME.cpp", "coders/IdMessageCoder.h", false},
      {"message/IdHeaderList.cpp", "coders/IdMessageCoder.h", false},
      {"coders/IdMessageCoder.cpp", "protocols/IdSMTP.h", false},
      {"message/IdGlobal.cpp", "message/IdMessage.h", false},
      {"protocols/IdPOP3.cpp", "message/IdMessage.h", true},
      {"protocols/IdPOP3.cpp", "app/Unit1.h", false},
      {"protocols/IdPOP3.cpp", "coders/IdHashMessageDigest.h", true},
      {"coders/IdHashMessageDigest.cpp", "net/IdTCPConnection.h", true},
      {"coders/IdHash.cpp", "message/IdMessage.h", false},
      {"app/Unit1.cpp", "protocols/IdSMTP.h", true},
      {"platform/Text.cpp", "net/IdException.h", false},
      {"fuzz/coders_fuzz.cpp", "tests/support/CoderTestSupport.h", true},
      {"fuzz/connection_reader_fuzz.cpp", "tests/net/FakeTransport.h", false},
      {"tests/net/IdStackTest.cpp", "tests/net/ConnectionFixture.h", true},
      {"tests/app/FormTest.cpp", "tests/net/ConnectionFixture.h", false},
      {"net/IdStack.cpp", "tests/support/TempDir.h", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayInclude(c.file, c.header), c.allowed) << c.file << " -> " << c.header;
}

struct Include {
  std::string file;  // from the project root
  int line;
  std::string header;
};

// Every project include of the tree's sources.
std::vector<Include> ProjectIncludes() {
  const fs::path root = POCHTA_SOURCE_DIR;
  std::vector<Include> includes;
  for (const char* folder : {"platform", "net", "message", "coders", "protocols", "app", "bench", "fuzz", "tests"}) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string file = fs::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      std::string text;
      for (int number = 1; std::getline(in, text); ++number) {
        constexpr std::string_view directive = "#include \"";
        if (!text.starts_with(directive)) continue;
        const std::size_t end = text.find('"', directive.size());
        includes.push_back({file, number, text.substr(directive.size(), end - directive.size())});
      }
    }
  }
  return includes;
}

// A unit is a header and its source: "net/IdStack".
std::string UnitOf(std::string_view path) { return std::string(path.substr(0, path.rfind('.'))); }

TEST(LayerOrder, NoIncludePointsToAHigherRank) {
  const std::vector<Include> includes = ProjectIncludes();
  EXPECT_FALSE(includes.empty()) << "no sources under " << POCHTA_SOURCE_DIR;
  for (const Include& i : includes)
    if (!MayInclude(i.file, i.header)) ADD_FAILURE() << i.file << ":" << i.line << " includes " << i.header;
}

TEST(LayerOrder, NoUnitsIncludeEachOtherInACircle) {
  std::map<std::string, std::set<std::string>> uses;
  for (const Include& i : ProjectIncludes())
    if (UnitOf(i.file) != UnitOf(i.header)) uses[UnitOf(i.file)].insert(UnitOf(i.header));

  // Depth-first, reporting the path of every circle found.
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& unit) {
    state[unit] = 1;
    path.push_back(unit);
    for (const std::string& next : uses[unit]) {
      if (state[next] == 1) {
        std::string circle;
        for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) circle += *at + " -> ";
        ADD_FAILURE() << "circle: " << circle << next;
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[unit] = 2;
  };
  for (const auto& [unit, used] : uses)
    if (state[unit] == 0) visit(unit);
}

}  // namespace
