/*
 * Maps media types to file name extensions and back, using a table read once from /etc/mime.types.
 * SystemTable builds both maps inside a function-local static on the first lookup, and every later
 * call shares them. ExtensionOfMediaType drops the parameters and lowercases the type before its
 * lookup. MediaTypeOfFileName looks up the text after the last dot.
 */
#include "app/MediaTypes.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/ByteText.h"

namespace {
struct Table {
  std::map<std::string, std::string> extensionOfType;  // keys lower case
  std::map<std::string, std::string> typeOfExtension;
};

const Table& SystemTable() {
  static const Table table = [] {
    Table t;
    // If the file cannot be opened, the first getline fails, so both maps stay empty and every
    // lookup misses.
    std::ifstream file("/etc/mime.types");
    std::string line;
    while (std::getline(file, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type, extension;
      if (!(words >> type)) continue;
      type = pochta::LowerCase(type);
      while (words >> extension) {
        extension = pochta::LowerCase(extension);
        // try_emplace keeps the first entry it sees: a type listing "txt" then "text" maps to
        // "txt", and an extension listed under two types keeps the earlier line's type.
        t.extensionOfType.try_emplace(type, extension);
        t.typeOfExtension.try_emplace(extension, type);
      }
    }
    return t;
  }();
  return table;
}
}  // namespace

std::string ExtensionOfMediaType(std::string_view mediaType) {
  // "Application/PDF ; name=x" becomes "application/pdf"; without a ';', find gives npos and the
  // whole text is kept.
  const std::string type = pochta::LowerCase(pochta::Trim(mediaType.substr(0, mediaType.find(';'))));
  const Table& table = SystemTable();
  const auto found = table.extensionOfType.find(type);
  return found == table.extensionOfType.end() ? std::string() : found->second;
}

std::string MediaTypeOfFileName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name with no dot, or one ending in a dot such as "report.", falls to the default; "a.tar.gz"
  // looks up only "gz".
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    const Table& table = SystemTable();
    const auto found = table.typeOfExtension.find(pochta::LowerCase(name.substr(dot + 1)));
    if (found != table.typeOfExtension.end()) return found->second;
  }
  return "application/octet-stream";
}
