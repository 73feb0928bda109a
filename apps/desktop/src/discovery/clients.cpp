/*
 * Finds the game clients on this machine. Candidate roots are collected from the user's own paths,
 * from Wine, Steam and Bottles prefixes under the home folder and from the launcher's databases.
 * Each root is then searched for product folders, and what qualifies becomes a client. A set of
 * resolved AddOns folders runs through the whole search, so a folder reached by several routes is
 * listed once, under the first. The result is sorted by name and path at the end.
 */
#include "discovery/clients.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwctype>
#include <locale.h>
#include <system_error>
#include <utility>

#include "common/files.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "discovery/build_info.hpp"
#include "store/store.hpp"

namespace corvanthe {

namespace {

// Relative to the home folder; the install folders and the launcher databases below are relative
// to a `drive_c`.
constexpr std::array<std::string_view, 3> kHomePrefixes = {"Games/battlenet/drive_c", "Games/world-of-warcraft/drive_c",
                                                           ".wine/drive_c"};
constexpr std::array<std::string_view, 2> kInstallFolders = {"Program Files (x86)/World of Warcraft",
                                                             "Program Files/World of Warcraft"};
constexpr std::array<std::string_view, 3> kSteamRoots = {
    ".local/share/Steam/steamapps/compatdata", ".steam/steam/steamapps/compatdata",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata"};
constexpr std::array<std::string_view, 2> kBottlesRoots = {".var/app/com.usebottles.bottles/data/bottles/bottles",
                                                           ".local/share/bottles/bottles"};
constexpr std::array<std::string_view, 2> kLauncherDatabases = {"ProgramData/Battle.net/Agent/product.db",
                                                                "ProgramData/Blizzard Entertainment/Launcher/product.db"};
// Each name here must also be in the table of `flavor_from_folder`, because `classify_root`
// dereferences that lookup without a check.
constexpr std::array<std::string_view, 13> kKnownProductFolders = {
    "_retail_",      "_classic_",    "_classic_era_",  "_anniversary_", "_classic_anniversary_",
    "_forever_",     "__forever__",  "_ptr_",          "_xptr_",        "_beta_",
    "_classic_ptr_", "_classic_beta_", "_classic_era_ptr_"};

constexpr std::string_view kGameName = "World of Warcraft";

struct Root {
  fs::path path;       // the path to work on (trailing separators removed)
  std::string stored;  // the text it came from
  bool manual = false;
};

// These small tests use the overloads with an error code, so an unreadable path counts as absent
// and does not throw in the middle of the search.
bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}
bool is_dir(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}
// Resolving fails for a path that does not exist; the path then stands for itself.
fs::path canonical_or_self(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  return error ? path : real;
}
std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

fs::path without_trailing_separators(std::string_view text) {
  std::string out(text);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return fs::path(out);
}

// The last component of a path as text: empty at the root, after "..", or when it is not
// UTF-8. Trailing separators and "." components do not count.
std::string last_component(const fs::path& path) {
  std::string last;
  bool any = false;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty() || text == "." || text == "/") continue;
    last = text;
    any = true;
  }
  // A path ending in ".." has no name of its own that could tell a flavour, so it gives empty
  // text.
  if (!any || last == ".." || !is_valid_utf8(last)) return {};
  return last;
}

// Every entry of a folder's listing, in listing order; an unreadable folder gives none.
std::vector<fs::path> listing(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return entries;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    entries.push_back(it->path());
  }
  return entries;
}

void add_if_exists(std::vector<Root>& roots, const fs::path& path, bool manual) {
  if (entry_exists(path)) roots.push_back({path, path.native(), manual});
}

void add_install_folders(std::vector<Root>& roots, const fs::path& drive) {
  for (auto folder : kInstallFolders) add_if_exists(roots, drive / folder, false);
}

// The order decides who wins: the user's paths come first, so an install that is also found
// automatically is normally listed as manual, and its second finding is dropped as already seen.
std::vector<Root> candidate_roots(const std::vector<std::string>& custom_paths, const std::optional<fs::path>& home) {
  std::vector<Root> roots;
  for (const auto& stored : custom_paths) {
    // Empty text or a NUL (which would cut the path short at the system call) names
    // nothing. The path itself is used as stored: its last name decides its flavour.
    if (!paths::checked_absolute(stored)) continue;
    // The trimmed path is used for the work, while the text as the user stored it is kept beside
    // it.
    fs::path path = without_trailing_separators(stored);
    if (entry_exists(path)) roots.push_back({path, stored, true});
  }
  // Without a home folder the user's own paths are the whole result.
  if (!home) return roots;
  for (auto prefix : kHomePrefixes) add_install_folders(roots, *home / prefix);
  for (auto steam : kSteamRoots) {
    // Each entry of the folder is one Steam prefix with its drive under "pfx". Entries without the
    // game drop out because the joined path does not exist.
    for (const auto& entry : listing(*home / steam)) add_install_folders(roots, entry / "pfx" / "drive_c");
  }
  for (auto bottles : kBottlesRoots) {
    for (const auto& entry : listing(*home / bottles)) add_install_folders(roots, entry / "drive_c");
  }
  for (auto prefix : kHomePrefixes) {
    for (auto database : kLauncherDatabases) {
      // A database that is missing or cannot be read is skipped; the paths found in the others
      // still count.
      auto bytes = files::read_file(*home / prefix / database);
      if (!bytes) continue;
      for (const auto& found : launcher_install_paths(*bytes)) add_if_exists(roots, fs::path(found), false);
    }
  }
  return roots;
}

// The first character upper-cased. Beyond ASCII the C library's mapping serves, with the
// characters whose upper case is longer than one character mapped in full.
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    std::string out(text);
    if (lead >= 'a' && lead <= 'z') out[0] = static_cast<char>(lead - 'a' + 'A');
    return out;
  }
  // The high bits of the first byte give the length of the UTF-8 sequence: 0xC3 means two bytes,
  // 0xE2 three and 0xF0 four. The next line keeps a cut-off sequence from reading past the text.
  std::size_t len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  len = std::min(len, text.size());
  const std::string_view first = text.substr(0, len);
  const std::string_view rest = text.substr(len);
  // These need a table because the C function returns one character, while "ß" becomes the two
  // letters "SS".
  static constexpr std::pair<std::string_view, std::string_view> kLonger[] = {
      {"\u00DF", "SS"}, {"\u0149", "\u02BCN"}, {"\uFB00", "FF"}, {"\uFB01", "FI"}, {"\uFB02", "FL"},
      {"\uFB03", "FFI"}, {"\uFB04", "FFL"}, {"\uFB05", "ST"}, {"\uFB06", "ST"}, {"\u01F0", "J\u030C"}};
  for (const auto& [from, to] : kLonger) {
    if (first == from) return std::string(to) + std::string(rest);
  }
  // The lead byte gives its low bits and each following byte six more. "é" is C3 A9, so 3 shifted
  // by six plus 0x29 gives 0xE9. Its upper case 0xC9 is written back as C3 89.
  std::uint32_t cp = len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
  // Created once and kept for the life of the process, so the result does not depend on the locale
  // the program runs in. If it cannot be created, the character stays as it is.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const std::uint32_t up = utf8 ? static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(cp), utf8)) : cp;
  if (up == cp) return std::string(text);
  std::string out;
  if (up < 0x800) {
    out += static_cast<char>(0xC0 | (up >> 6));
  } else if (up < 0x10000) {
    out += static_cast<char>(0xE0 | (up >> 12));
    out += static_cast<char>(0x80 | ((up >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (up >> 18));
    out += static_cast<char>(0x80 | ((up >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((up >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (up & 0x3F));
  return out + std::string(rest);
}

// Outer underscores go and inner ones become blanks: "_my_test_" gives "My test". A name of
// underscores alone gives the game's name.
std::string unknown_name(std::string_view folder_name) {
  std::size_t begin = folder_name.find_first_not_of('_');
  if (begin == std::string_view::npos) return std::string(kGameName);
  std::size_t end = folder_name.find_last_not_of('_');
  std::string words(folder_name.substr(begin, end - begin + 1));
  std::replace(words.begin(), words.end(), '_', ' ');
  return upper_first(words);
}

// Tries the root as a product folder itself, then the known product folders inside it, then other
// folders named like one, and last, for a path the user added, a bare AddOns folder.
void classify_root(const Root& root, std::set<fs::path>& seen, std::vector<WowClient>& out) {
  const std::string name = last_component(root.path);
  if (auto flavor = flavor_from_folder(name)) {
    // When the root has a product name but is no install, or was already seen, the search goes on
    // inside it.
    if (auto client = classify_install(root.path, *flavor, name, root.manual, seen)) {
      out.push_back(std::move(*client));
      return;
    }
  }
  bool found = false;
  std::set<std::string> known;
  for (auto product : kKnownProductFolders) {
    const fs::path folder = root.path / product;
    if (!is_dir(folder)) continue;
    // Noted in lower case even when it turns out not to be an install, so the listing below does
    // not take the same folder up again.
    known.insert(ascii_lower(product));
    if (auto client = classify_install(folder, *flavor_from_folder(product), product, root.manual, seen)) {
      out.push_back(std::move(*client));
      found = true;
    }
  }
  for (const auto& entry : listing(root.path)) {
    if (!is_dir(entry)) continue;
    const std::string entry_name = entry.filename().native();
    if (!is_valid_utf8(entry_name) || known.contains(ascii_lower(entry_name))) continue;
    // Other product folders are recognised by an underscore at both ends with something between,
    // as in "_x_". One with a known name in other letter case, such as "_Retail_", gets its
    // flavour here; the rest are `Unknown`.
    if (entry_name.size() < 3 || entry_name.front() != '_' || entry_name.back() != '_') continue;
    const Flavor flavor = flavor_from_folder(entry_name).value_or(Flavor::Unknown);
    if (auto client = classify_install(entry, flavor, entry_name, root.manual, seen)) {
      out.push_back(std::move(*client));
      found = true;
    }
  }
  // Roots found automatically end here: without a product folder they yield no client.
  if (found || !root.manual) return;
  // A folder the user added that holds no product folder: its own AddOns folder, or the
  // folder itself when it is one. Nothing is created here.
  const fs::path addons = iequals_ascii(name, "addons") ? root.path : root.path / "Interface" / "AddOns";
  if (!is_dir(addons)) return;
  const fs::path real = canonical_or_self(addons);
  if (!seen.insert(real).second) return;
  WowClient client;
  client.id = client.addons_path = path_text(real);
  client.name = format("Custom ({})", name);
  client.flavor = Flavor::Unknown;
  client.flavor_dir = name;
  // Keeps the text the user stored, whereas a client from `classify_install` carries the resolved
  // folder.
  client.path = root.stored;
  client.manual = true;
  out.push_back(std::move(client));
}

}  // namespace

std::optional<fs::path> home_directory() {
  const DirectoryEnvironment env = DirectoryEnvironment::current();
  // An empty value counts as unset, so the search falls back to the home folder of the password
  // entry.
  if (env.home && !env.home->empty()) return fs::path(*env.home);
  if (env.passwd_home && !env.passwd_home->empty()) return fs::path(*env.passwd_home);
  return std::nullopt;
}

std::optional<Flavor> flavor_from_folder(std::string_view name) {
  static constexpr std::pair<std::string_view, Flavor> kFolders[] = {
      {"_retail_", Flavor::Retail},
      {"_classic_", Flavor::Classic},
      {"_classic_era_", Flavor::ClassicEra},
      {"_anniversary_", Flavor::ClassicAnniversary},
      {"_classic_anniversary_", Flavor::ClassicAnniversary},
      {"_forever_", Flavor::Forever},
      {"__forever__", Flavor::Forever},
      {"_ptr_", Flavor::RetailPtr},
      {"_xptr_", Flavor::RetailPtr},
      {"_beta_", Flavor::RetailBeta},
      {"_classic_ptr_", Flavor::ClassicPtr},
      {"_classic_beta_", Flavor::ClassicPtr},
      {"_classic_era_ptr_", Flavor::ClassicPtr},
  };
  // The whole name must match, apart from ASCII letter case. Several folders share one flavour, so
  // the flavour alone does not tell which folder it came from.
  const std::string lower = ascii_lower(name);
  for (const auto& [folder, flavor] : kFolders) {
    if (lower == folder) return flavor;
  }
  return std::nullopt;
}

bool version_matches_flavor(Flavor flavor, std::string_view game_version) {
  const std::string_view version = trim(game_version);
  // Each prefix ends in a dot so that a number is compared as a whole: "1.15.7" fits "1.15.", but
  // "1.150.0" does not.
  const auto starts = [&](std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](auto p) { return version.starts_with(p); });
  };
  switch (flavor) {
    case Flavor::Retail:
    case Flavor::RetailPtr:
    case Flavor::RetailBeta:
      return starts({"12.", "11."});
    case Flavor::Classic:
    case Flavor::ClassicPtr:
      return starts({"5.5.", "4.4."});
    case Flavor::ClassicEra:
      return starts({"1.15."});
    case Flavor::ClassicAnniversary:
      return starts({"2.5."});
    case Flavor::Forever:
      return starts({"1.60."});
    case Flavor::Unknown:
      // An unknown client has no version to hold against, so it accepts any.
      return true;
  }
  return false;
}

// The database is binary, so it is not parsed: runs of printable ASCII are cut out and searched
// for a path that names the game.
std::vector<std::string> launcher_install_paths(std::string_view bytes) {
  std::vector<std::string> paths;
  const auto examine = [&](std::string_view run) {
    if (run.size() < 10 || run.find(kGameName) == std::string_view::npos) return;
    if (std::size_t slash = run.find('/'); slash != std::string_view::npos) {
      // The bytes before the first slash are taken as leftovers of the binary format:
      // "x$/home/a/World of Warcraft" gives "/home/a/World of Warcraft".
      const std::string_view tail = run.substr(slash);
      if (tail.find(kGameName) != std::string_view::npos) {
        paths.push_back(trimmed(tail));
        return;
      }
    }
    // Runs not settled above are searched for a drive letter, a colon and a separator of either
    // kind; the path starts at the letter. The bound leaves room for the two characters read
    // ahead.
    for (std::size_t i = 0; i + 2 < run.size(); ++i) {
      const char c = run[i];
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (letter && run[i + 1] == ':' && (run[i + 2] == '/' || run[i + 2] == '\\')) {
        paths.push_back(trimmed(run.substr(i)));
        return;
      }
    }
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c <= 0x7E) continue;
    // Any byte outside printable ASCII ends a run, and the next run starts after it. Neighbouring
    // such bytes give empty runs, which the length test drops.
    examine(bytes.substr(start, i - start));
    start = i + 1;
  }
  // A run that reaches the end of the file is not examined.
  return paths;
}

std::string client_display_name(const fs::path& folder, Flavor flavor, std::string_view folder_name) {
  const std::string lower = ascii_lower(folder_name);
  // These two folders share the flavour `ClassicPtr` with "_classic_ptr_", so they are told apart
  // by name before the switch.
  if (lower == "_classic_beta_") return "Classic Beta";
  if (lower == "_classic_era_ptr_") return "Classic Era PTR";
  switch (flavor) {
    case Flavor::Retail:
      // The product code picks the line of the version table. Retail and Classic fall back to a
      // fixed expansion name, while the PTR and beta names below leave the expansion out when it
      // is not known.
      return format("Retail: {}", expansion_name_for_version(folder, {"wow"}).value_or("Midnight"));
    case Flavor::Classic:
      return format("Classic: {}", classic_expansion_name(folder).value_or("Mists of Pandaria"));
    case Flavor::ClassicEra:
      return "Classic Era";
    case Flavor::ClassicAnniversary:
      return "Classic: Burning Crusade";
    case Flavor::Forever:
      return "WoW Forever";
    case Flavor::RetailPtr: {
      auto expansion = expansion_name_for_version(folder, {"wowt", "wowxptr"});
      return expansion ? format("Retail PTR: {}", *expansion) : std::string("Retail PTR");
    }
    case Flavor::RetailBeta: {
      auto expansion = expansion_name_for_version(folder, {"wow_beta"});
      return expansion ? format("Retail Beta: {}", *expansion) : std::string("Retail Beta");
    }
    case Flavor::ClassicPtr:
      return "Classic PTR";
    case Flavor::Unknown:
      return unknown_name(folder_name);
  }
  return unknown_name(folder_name);
}

std::optional<WowClient> classify_install(const fs::path& folder, Flavor flavor, std::string_view folder_name,
                                          bool manual, std::set<fs::path>& seen) {
  const fs::path addons = folder / "Interface" / "AddOns";
  // One sign of an install is enough. The last one lies beside the folder and not in it, so next
  // to a `.build.info` even an empty product folder counts.
  const bool install = is_dir(addons) || is_dir(folder / "Interface") || is_dir(folder / "WTF") ||
                       is_file(folder / "Wow.exe") || is_file(folder / "WowClassic.exe") ||
                       is_file(folder / "WowB.exe") || is_file(folder / "WowT.exe") ||
                       entry_exists(folder / "World of Warcraft.app") || entry_exists(folder / "World of Warcraft Classic.app") ||
                       build_info_exists(parent_folder(folder)).value_or(false);
  if (!install) return std::nullopt;
  // A fresh install has no AddOns folder yet, so it is created here. This comes before the path is
  // resolved, because a missing folder cannot be resolved and would enter `seen` under its
  // unresolved path. A failure to create it is ignored and the client is still listed.
  if (!entry_exists(addons)) {
    std::error_code ignored;
    fs::create_directories(addons, ignored);
  }
  const fs::path real_addons = canonical_or_self(addons);
  // The set is compared by resolved path, so an install reached through a symbolic link and
  // directly gives one client.
  if (!seen.insert(real_addons).second) return std::nullopt;
  WowClient client;
  // The resolved AddOns path doubles as the client's id, so it stays the same between searches as
  // long as the folder does not move.
  client.id = client.addons_path = path_text(real_addons);
  client.name = client_display_name(folder, flavor, folder_name);
  client.flavor = flavor;
  client.flavor_dir = std::string(folder_name);
  client.path = path_text(canonical_or_self(folder));
  client.manual = manual;
  return client;
}

std::vector<WowClient> discover_clients(const std::vector<std::string>& custom_paths,
                                        const std::optional<fs::path>& home) {
  std::vector<WowClient> clients;
  // Shared by all roots of this search and filled as they are classified, so the order of the
  // roots matters here and the sort has to come afterwards.
  std::set<fs::path> seen;
  for (const auto& root : candidate_roots(custom_paths, home)) classify_root(root, seen, clients);
  std::stable_sort(clients.begin(), clients.end(), [](const WowClient& a, const WowClient& b) {
    // Two installs may have the same name, for instance two retail copies; the path then gives
    // them a fixed order.
    if (a.name != b.name) return a.name < b.name;
    return a.path < b.path;
  });
  return clients;
}

std::vector<WowClient> discover_clients(const std::vector<std::string>& custom_paths) {
  return discover_clients(custom_paths, home_directory());
}

}  // namespace corvanthe
