#pragma once
// What the installed-add-on scan asks the catalogues when it checks for updates. Each
// catalogue client fills in its own lookups (see `make_remote_sources` in sources/); a
// lookup left empty behaves as an unreachable source, so the scan then keeps its local values.
//
// The types here are the scan's own view of the catalogues' answers: each client turns its
// reply records into them, so the scan depends on no client's wire format.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/enums.hpp"

namespace corvanthe {

struct CallContext;
struct Store;
class Clock;

// One exact fingerprint match: the project, the file whose fingerprints matched, and the
// fingerprints of that file's modules (one per folder of the file).
struct CurseForgeMatch {
  std::uint32_t project_id = 0;
  std::uint32_t file_id = 0;
  std::string file_display_name;
  std::vector<std::uint64_t> module_fingerprints;
};

// One entry of a project's latest files per game version.
struct CurseForgeFileIndex {
  std::string game_version;
  std::uint32_t file_id = 0;
  std::string filename;
  std::uint32_t release_type = 0;  // 1 release, 2 beta, 3 alpha
  std::optional<std::uint32_t> game_version_type_id;
};

// The parts of a CurseForge project that the scan shows.
struct CurseForgeProject {
  std::uint32_t id = 0;
  std::string name;
  std::string slug;
  std::string summary;
  std::optional<bool> allow_mod_distribution;  // only an explicit false forbids
  std::optional<std::string> website_url;
  std::optional<std::string> thumbnail_url;
  std::vector<std::string> author_names;  // in the project's order
  std::vector<CurseForgeFileIndex> latest_files_indexes;
};

// One entry of the WoWInterface file list.
struct WowInterfaceVersion {
  std::string id;  // the entry's numeric id as decimal text
  std::string version;
  std::string file_info_uri;
};

struct RemoteSources {
  // CurseForge, with its key handling inside. One call per batch of at most 40 distinct
  // folder fingerprints; the exact matches of the reply.
  std::function<Result<std::vector<CurseForgeMatch>>(const std::vector<std::uint32_t>& fingerprints)>
      curseforge_fingerprints;
  // All project ids in one call.
  std::function<Result<std::vector<CurseForgeProject>>(const std::vector<std::uint32_t>& project_ids)>
      curseforge_mods;
  // The game version type id of the flavour; never fails (answers the built-in id).
  std::function<std::uint32_t(Flavor flavor)> curseforge_version_type;
  // The file of a project that suits the client and channel, if any.
  std::function<std::optional<CurseForgeFileIndex>(const std::vector<CurseForgeFileIndex>& indexes,
                                                   std::uint32_t version_type, Flavor flavor,
                                                   ReleaseChannel channel)>
      pick_curseforge_file;
  // Whether an installed version text names the given file.
  std::function<bool(std::string_view installed_version, std::string_view filename)> release_matches_version;
  // The CurseForge web page where the user downloads a file by hand.
  std::function<std::string(std::string_view slug, std::uint32_t file_id)> curseforge_download_page_url;
  // Whether a curated GitHub repository serves the add-on of that name for the flavour.
  std::function<bool(std::string_view addon_name, Flavor flavor)> has_curated_github_repo;

  // WoWInterface: the whole file list (cached by the client for the life of the process).
  std::function<Result<std::vector<WowInterfaceVersion>>()> wowinterface_catalog;
  // Tukui: the current version of the add-on with that slug.
  std::function<Result<std::string>(const std::string& slug)> tukui_version;
  // GitHub: the tag of the latest release of owner/repo with an asset for the flavour.
  std::function<Result<std::string>(const std::string& repository, Flavor flavor)> github_latest_tag;
};

// Whether the installer keeps a rollback snapshot of the add-on holding another version than
// the installed one.
using RollbackProbe = std::function<bool(std::string_view addons_path, AddonProvider provider,
                                         std::string_view external_id, std::string_view installed_version)>;
RollbackProbe make_rollback_probe(const Store& store);

}  // namespace corvanthe
