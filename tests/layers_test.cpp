// Every #include of the sources points down the layers, never up or sideways: each folder may
// include its own headers and those of the folders below it in the table here, which is the table of
// docs/READING.md. The build already keeps a library from seeing the headers of a folder it does not
// link; this test also holds the libraries that link more than they should to the table, and names
// every include that breaks it. A folder of sources that is not in the table fails the test too, so
// a new folder is placed in the layers when it is made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The layers from the bottom up: each folder and the folders it may include besides itself. A
// folder of the store's engines may be included from the store alone; the window console from the
// program alone (the other consoles never include it).
struct Layer {
  std::string folder;
  std::vector<std::string> may_include;
};

const std::vector<std::string> kApplication = {"core",      "lowlevel", "mouse",  "screens", "screenkit",
                                               "form",      "browse",   "filemgr", "program"};

std::vector<Layer> layers() {
  auto below = [](std::initializer_list<const char*> extra) {
    std::vector<std::string> folders = {"pc", "store", "runtime"};
    folders.insert(folders.end(), extra.begin(), extra.end());
    return folders;
  };
  std::vector<std::string> everything = below({});
  everything.insert(everything.end(), kApplication.begin(), kApplication.end());
  for (const char* f : {"store/sqlite", "store/postgres", "exchange", "sync", "console", "console/window", "app", "tools", "bench"})
    everything.emplace_back(f);
  return {
      {"pc", {}},
      {"store", {"pc", "store/sqlite", "store/postgres"}},
      {"store/sqlite", {"pc", "store"}},
      {"store/postgres", {"pc", "store"}},
      {"runtime", {"pc", "store"}},
      {"core", below({})},
      {"lowlevel", below({"core"})},
      {"mouse", below({"core"})},
      {"screens", below({"core", "lowlevel", "mouse"})},
      {"screenkit", below({"core", "lowlevel", "mouse", "screens"})},
      {"form", below({"core", "lowlevel", "mouse", "screens", "screenkit"})},
      {"browse", below({"core", "lowlevel", "mouse", "screens", "screenkit", "form"})},
      {"filemgr", below({"core", "lowlevel", "mouse", "screens", "screenkit", "form", "browse"})},
      {"program", below({"core", "lowlevel", "mouse", "screens", "screenkit", "form", "browse", "filemgr"})},
      {"exchange", below({"core"})},
      {"sync", below({"core", "exchange"})},
      {"console", {"pc"}},
      {"console/window", {"pc", "console"}},
      {"app", everything},
      {"tools", everything},
      {"tests", everything},
      {"bench", everything},
      {"fuzz", everything},
  };
}

// The one include that runs against the layers on purpose: the form's Ok and Cancel buttons open a
// browse over the form.
const std::set<std::pair<std::string, std::string>> kCrossings = {{"form/nested_browse.cpp", "browse/browse.h"}};

// The layer of a file: its deepest folder in the table.
std::string layer_of(const std::string& path, const std::vector<Layer>& table) {
  std::string best;
  for (const Layer& l : table)
    if (path.rfind(l.folder + "/", 0) == 0 && l.folder.size() > best.size()) best = l.folder;
  return best;
}

struct Source {
  std::string path;  // from the source root
  std::vector<std::pair<int, std::string>> includes;  // line and included path, for "folder/..." only
};

std::vector<Source> sources(const fs::path& root) {
  std::vector<Source> found;
  const std::regex include(R"(^\s*#\s*include\s+"([^"]+)\")");
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string relative = fs::relative(p, root).generic_string();
    if (it->is_directory() && (relative.rfind("build", 0) == 0 || relative[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
    Source s{relative, {}};
    std::ifstream in(p);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      ++n;
      std::smatch m;
      if (std::regex_search(line, m, include) && m[1].str().find('/') != std::string::npos)
        s.includes.emplace_back(n, m[1].str());
    }
    found.push_back(std::move(s));
  }
  return found;
}

// What is wrong with the includes of the tree at `root`, one line each.
std::vector<std::string> breaches(const fs::path& root) {
  const std::vector<Layer> table = layers();
  std::map<std::string, const Layer*> by_folder;
  for (const Layer& l : table) by_folder[l.folder] = &l;
  std::vector<std::string> found;
  for (const Source& s : sources(root)) {
    if (s.path.find('/') == std::string::npos) continue;  // a file at the top of the tree
    const std::string from = layer_of(s.path, table);
    if (from.empty()) {
      found.push_back(s.path + ": its folder is in no layer");
      continue;
    }
    const Layer& layer = *by_folder[from];
    for (const auto& [line, target] : s.includes) {
      const std::string to = layer_of(target, table);
      if (to.empty() || !fs::exists(root / target)) continue;  // a header of the file's own folder, found beside it
      bool allowed = to == from || std::find(layer.may_include.begin(), layer.may_include.end(), to) !=
                                       layer.may_include.end();
      if (!allowed && kCrossings.count({s.path, target}) == 0)
        found.push_back(s.path + ":" + std::to_string(line) + ": " + from + " includes " + target +
                        ", which is not below it");
    }
  }
  return found;
}

TEST(Layers, EveryIncludePointsDownTheLayers) {
  const std::vector<std::string> found = breaches(KESTROVA_SOURCE_DIR);
  for (const std::string& b : found) ADD_FAILURE() << b;
  EXPECT_TRUE(found.empty());
}

TEST(Layers, AnIncludeThatPointsUpOrSidewaysIsNamed) {
  // A small tree of its own: an include up, one sideways, one into an engine from outside the store,
  // the crossing, and a folder in no layer.
  const fs::path root = fs::temp_directory_path() / ("kestrova-layers-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&root](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  for (const char* h : {"runtime/runtime.h", "browse/browse.h", "store/sqlite/sqlite_db.h", "exchange/find.h",
                        "core/globals.h"})
    write(h, "#pragma once\n");
  write("store/key_value.cpp", "#include \"runtime/runtime.h\"\n");
  write("exchange/export.cpp", "#include \"core/globals.h\"\n#include \"browse/browse.h\"\n");
  write("form/form_write.cpp", "#include \"store/sqlite/sqlite_db.h\"\n");
  write("form/nested_browse.cpp", "#include \"browse/browse.h\"\n");
  write("newfolder/thing.cpp", "#include \"core/globals.h\"\n");
  const std::vector<std::string> found = breaches(root);
  fs::remove_all(root);
  const std::vector<std::string> expected = {
      "exchange/export.cpp:2: exchange includes browse/browse.h, which is not below it",
      "form/form_write.cpp:1: form includes store/sqlite/sqlite_db.h, which is not below it",
      "newfolder/thing.cpp: its folder is in no layer",
      "store/key_value.cpp:1: store includes runtime/runtime.h, which is not below it",
  };
  std::vector<std::string> sorted = found;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
}

}  // namespace
