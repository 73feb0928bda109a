// Build-time tool: compresses the interface files with brotli into a C++ table that the
// shell serves from memory.
//
//   corvanthe-embed-ui OUTPUT.cpp ROOT [--module NAME=FILE]... FILE...
//
// Each FILE is a path inside ROOT; it is served at "/" followed by that path.
//
// `--module NAME=FILE` embeds an installed package's ES module (FILE, inside ROOT, e.g. under
// node_modules) at "/assets/vendor/NAME.mjs", and every script's `from 'NAME'` or
// `import 'NAME'` is rewritten to that address: the page then loads packages by the same
// bare names that node resolves in the tests, with no import map. A module that is named
// but missing fails the build, as does a bare import that names no module.
//
// The page's first screen loads without a chain of round trips: a comment in index.html
//   <!-- modulepreload /assets/a.js /assets/views/b.js -->
// is replaced by a <link rel="modulepreload"> for each named module and for every module
// they import statically, however deep (imports written `import(...)` load later, on
// demand, and are not followed). A named or imported module that is not among the files
// fails the build.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool is_text(const fs::path& path) {
  static const std::vector<std::string> text_ext = {".html", ".js", ".mjs", ".css", ".json", ".webmanifest", ".svg",
                                                    ".txt"};
  return std::find(text_ext.begin(), text_ext.end(), path.extension().string()) != text_ext.end();
}

std::string c_string_escape(std::string_view key) {
  std::string out;
  for (unsigned char c : key) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A static import or re-export: `import ... from 'x'`, `import 'x'`, `export ... from 'x'`
// (minified too: `from"x"`). Group 1 is everything before the name's quote, group 2 the name.
const std::regex& import_pattern() {
  static const std::regex kImport(
      R"re(((?:^|[;\s}])(?:import|export)\s*(?:[\w*{}\s,$]*?(?:\s|\}|\*)from\s*)?['"])([^'"]+)(?=['"]))re");
  return kImport;
}

struct BareModule {
  std::string name;    // what scripts import, e.g. "preact/hooks"
  std::string file;    // the file inside the root
  std::string served;  // where the page loads it from, without the leading slash
};

// `source` with each import of a bare module's name pointed at its served address. A bare
// name that is not among `modules` is an error.
std::optional<std::string> with_bare_imports(const std::string& source, const std::vector<BareModule>& modules,
                                             std::string& error) {
  std::string out;
  auto last = source.cbegin();
  const auto& pattern = import_pattern();
  for (auto it = std::sregex_iterator(source.begin(), source.end(), pattern); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2].str();
    if (name.starts_with(".") || name.starts_with("/")) continue;
    auto module = std::find_if(modules.begin(), modules.end(), [&](const BareModule& m) { return m.name == name; });
    if (module == modules.end()) {
      error = "no --module names the imported package " + name;
      return std::nullopt;
    }
    out.append(last, (*it)[2].first);
    out += "/" + module->served;
    last = (*it)[2].second;
  }
  out.append(last, source.cend());
  return out;
}

// The modules `source` imports statically, as paths inside the root (after
// `with_bare_imports`, packages too).
std::vector<std::string> static_imports(const std::string& file, const std::string& source) {
  std::vector<std::string> found;
  const fs::path folder = fs::path(file).parent_path();
  const auto& pattern = import_pattern();
  for (auto it = std::sregex_iterator(source.begin(), source.end(), pattern); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2].str();
    if (name.starts_with("/")) found.push_back(name.substr(1));
    else if (name.starts_with("./") || name.starts_with("../"))
      found.push_back((folder / name).lexically_normal().generic_string());
  }
  return found;
}

// The page with its preload comment replaced; an error text when a module is missing.
// `assets` maps each served path (without the leading slash) to its bytes.
std::optional<std::string> with_module_preloads(std::string page, const std::map<std::string, std::string>& assets,
                                                std::string& error) {
  static const std::regex kComment(R"(<!--\s*modulepreload\s+([^>]*?)\s*-->)");
  std::smatch comment;
  if (!std::regex_search(page, comment, kComment)) return page;
  std::deque<std::string> queue;
  std::istringstream roots(comment[1].str());
  for (std::string url; roots >> url;) queue.push_back(url.starts_with("/") ? url.substr(1) : url);

  std::set<std::string> seen;
  std::string links;
  while (!queue.empty()) {
    std::string file = queue.front();
    queue.pop_front();
    if (!seen.insert(file).second) continue;
    auto asset = assets.find(file);
    if (asset == assets.end()) {
      error = "the first screen's module " + file + " is not among the interface files";
      return std::nullopt;
    }
    links += (links.empty() ? "" : "\n    ") + std::string("<link rel=\"modulepreload\" href=\"/") + file + "\" />";
    for (auto& next : static_imports(file, asset->second)) queue.push_back(std::move(next));
  }
  page.replace(static_cast<std::size_t>(comment.position(0)), static_cast<std::size_t>(comment.length(0)), links);
  return page;
}

bool is_script(const std::string& path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: corvanthe-embed-ui OUTPUT.cpp ROOT [--module NAME=FILE]... FILE...\n";
    return 2;
  }
  fs::path output = argv[1];
  fs::path root = argv[2];
  std::vector<BareModule> modules;
  std::vector<std::pair<std::string, std::string>> sources;  // served path, file inside the root
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--module" && i + 1 < argc) {
      std::string spec = argv[++i];
      auto eq = spec.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::cerr << "corvanthe-embed-ui: --module wants NAME=FILE, not " << spec << "\n";
        return 2;
      }
      BareModule module{spec.substr(0, eq), spec.substr(eq + 1), "assets/vendor/" + spec.substr(0, eq) + ".mjs"};
      sources.emplace_back(module.served, module.file);
      modules.push_back(std::move(module));
    } else {
      sources.emplace_back(arg, arg);
    }
  }
  std::sort(sources.begin(), sources.end());

  // Every file read (and its scripts' package imports rewritten) before the page's preload
  // list is made from them.
  std::map<std::string, std::string> assets;
  for (auto& [served, file] : sources) {
    auto bytes = read_file(root / file);
    if (!bytes) {
      std::cerr << "corvanthe-embed-ui: cannot read " << (root / file) << "\n";
      return 1;
    }
    if (is_script(file)) {
      std::string error;
      auto rewritten = with_bare_imports(*bytes, modules, error);
      if (!rewritten) {
        std::cerr << "corvanthe-embed-ui: " << file << ": " << error << "\n";
        return 1;
      }
      bytes = std::move(*rewritten);
    }
    assets[served] = std::move(*bytes);
  }

  std::ostringstream out;
  out << "// Generated by corvanthe-embed-ui from " << root.generic_string() << "; do not edit.\n"
      << "#include \"app/ui_assets.hpp\"\n\n"
      << "namespace corvanthe::ui_assets {\nnamespace {\n";

  struct Entry {
    std::string key;
    std::size_t compressed;
    std::size_t raw;
  };
  std::vector<Entry> entries;
  std::size_t i = 0;
  for (auto& [served, stored] : assets) {
    std::string bytes = stored;
    if (served == "index.html") {
      std::string error;
      auto page = with_module_preloads(std::move(bytes), assets, error);
      if (!page) {
        std::cerr << "corvanthe-embed-ui: " << error << "\n";
        return 1;
      }
      bytes = std::move(*page);
    }
    const fs::path source = served;
  std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t compressed_size = compressed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                               is_text(source) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &compressed_size,
                               compressed.data())) {
      std::cerr << "corvanthe-embed-ui: brotli failed on " << source << "\n";
      return 1;
    }
    out << "const unsigned char data" << i << "[] = {";
    for (std::size_t b = 0; b < compressed_size; ++b) {
      if (b % 24 == 0) out << "\n ";
      out << ' ' << static_cast<unsigned>(compressed[b]) << ',';
    }
    if (compressed_size == 0) out << "0";
    out << "\n};\n";
    entries.push_back({"/" + served, compressed_size, bytes.size()});
    ++i;
  }
  out << "}  // namespace\n\n"
      << "const EmbeddedAsset kEmbedded[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "  {\"" << c_string_escape(entries[i].key) << "\", data" << i << ", " << entries[i].compressed << ", "
        << entries[i].raw << "},\n";
  }
  if (entries.empty()) out << "  {\"\", nullptr, 0, 0},\n";
  out << "};\n\n"
      << "std::span<const EmbeddedAsset> embedded() { return {kEmbedded, " << entries.size() << "}; }\n\n"
      << "}  // namespace corvanthe::ui_assets\n";

  // Rewrite only on change, so an unchanged interface does not recompile the table.
  std::string text = out.str();
  {
    std::ifstream existing(output, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
    if (existing && old == text) return 0;
  }
  fs::create_directories(output.parent_path());
  fs::path temporary = output;
  temporary += ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) {
      std::cerr << "corvanthe-embed-ui: cannot write " << temporary << "\n";
      return 1;
    }
  }
  fs::rename(temporary, output);
  return 0;
}
