#include "addons/scan.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "addons/fingerprint.hpp"
#include "addons/toc.hpp"
#include "common/unicode.hpp"
#include "common/folder_swap.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "records/curseforge_ids.hpp"
#include "store/config.hpp"
#include "store/state.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFingerprintBatch = 40;

// A catalogue lookup that throws counts as one that failed.
template <class Fn, class... A>
auto call_source(const Fn& fn, A&&... args) -> std::optional<std::remove_cvref_t<decltype(*fn(args...))>> {
  if (!fn) return std::nullopt;
  try {
    auto result = fn(std::forward<A>(args)...);
    if (!result) return std::nullopt;
    return std::move(*result);
  } catch (...) {
    return std::nullopt;
  }
}

struct FingerprintMatch {
  std::uint32_t project_id = 0;
  std::uint32_t file_id = 0;
  std::string display_name;
};

int status_rank(AddonUpdateStatus status) {
  switch (status) {
    case AddonUpdateStatus::UpdateAvailable:
      return 0;
    case AddonUpdateStatus::ManualDownloadRequired:
      return 1;
    case AddonUpdateStatus::UpToDate:
      return 2;
    case AddonUpdateStatus::Pinned:
      return 3;
    case AddonUpdateStatus::Unknown:
      break;
  }
  return 4;
}

// Everything one scan reads and builds, dropped at its end.
class Scan {
 public:
  Scan(const Store& store, const WowClient& client, bool check_remote, const ScanServices& services)
      : store_(store), client_(client), remote_(check_remote), services_(services), sources_(services.remote) {}

  std::vector<InstalledAddon> run() {
    read();
    keep_tracked();
    if (remote_) match_fingerprints();
    collect_folder_project_ids();
    resolve_version_type();
    if (remote_) fetch_mods();
    if (remote_) fetch_wowinterface();

    std::vector<InstalledAddon> rows;
    for (const TrackedAddon* record : kept_) rows.push_back(tracked_row(*record));
    partition();
    for (const auto& [project_id, group] : groups_) rows.push_back(project_row(project_id, group));
    for (std::size_t folder : others_) {
      if (auto row = other_row(folder)) rows.push_back(std::move(*row));
    }
    sort_installed_addons(rows);
    return rows;
  }

 private:
  void read() {
    folders_ = scan_addon_folders(fs::path(client_.addons_path), client_.flavor);
    tracked_ = tracked_addons_for(store_, client_.addons_path);
    config_ = load_config(store_);
    for (std::size_t i = 0; i < folders_.size(); ++i) index_.try_emplace(ascii_lower(folders_[i].folder_name), i);
  }

  void keep_tracked() {
    for (const auto& record : tracked_) {
      const bool present = std::any_of(record.folders.begin(), record.folders.end(),
                                       [&](const std::string& f) { return index_.contains(ascii_lower(f)); });
      if (!present) continue;
      kept_.push_back(&record);
      for (const auto& folder : record.folders) claimed_.insert(ascii_lower(folder));
      if (record.provider == AddonProvider::CurseForge) {
        if (auto id = curseforge::parse_curseforge_id(record.external_id)) project_ids_.insert(*id);
      }
    }
  }

  bool is_claimed(const TocMetadata& folder) const { return claimed_.contains(ascii_lower(folder.folder_name)); }

  void match_fingerprints() {
    if (!sources_.curseforge_fingerprints) return;
    std::vector<fs::path> paths;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      if (is_claimed(folders_[i])) continue;
      paths.push_back(folders_[i].folder_path);
      which.push_back(i);
    }
    const auto values = addon_fingerprints(fs::path(client_.addons_path), paths, services_.pool);
    std::map<std::uint32_t, std::vector<std::string>> table;
    std::vector<std::uint32_t> distinct;
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (!values[k]) continue;
      auto [it, fresh] = table.try_emplace(*values[k]);
      if (fresh) distinct.push_back(*values[k]);
      it->second.push_back(folders_[which[k]].folder_name);
    }
    for (std::size_t start = 0; start < distinct.size(); start += kFingerprintBatch) {
      const std::vector<std::uint32_t> batch(
          distinct.begin() + static_cast<std::ptrdiff_t>(start),
          distinct.begin() + static_cast<std::ptrdiff_t>(std::min(distinct.size(), start + kFingerprintBatch)));
      auto matches = call_source(sources_.curseforge_fingerprints, batch);
      if (!matches) continue;
      for (const auto& match : *matches) {
        for (std::uint64_t module : match.module_fingerprints) {
          if (module > 0xFFFFFFFFull) continue;
          auto found = table.find(static_cast<std::uint32_t>(module));
          if (found == table.end()) continue;
          for (const auto& name : found->second) {
            fingerprint_matches_[ascii_lower(name)] = {match.project_id, match.file_id, match.file_display_name};
          }
          project_ids_.insert(match.project_id);
        }
      }
    }
  }

  void collect_folder_project_ids() {
    for (const auto& folder : folders_) {
      if (!is_claimed(folder) && folder.curse_project_id) project_ids_.insert(*folder.curse_project_id);
    }
  }

  void resolve_version_type() {
    version_type_ = curseforge::fallback_version_type(client_.flavor);
    if (remote_ && sources_.curseforge_version_type) {
      try {
        version_type_ = sources_.curseforge_version_type(client_.flavor);
      } catch (...) {
      }
    }
  }

  void fetch_mods() {
    if (project_ids_.empty()) return;
    const std::vector<std::uint32_t> ids(project_ids_.begin(), project_ids_.end());
    auto mods = call_source(sources_.curseforge_mods, ids);
    if (!mods) return;
    for (auto& mod : *mods) {
      const std::uint32_t id = mod.id;
      mods_.insert_or_assign(id, std::move(mod));
    }
  }

  void fetch_wowinterface() {
    bool needed = std::any_of(kept_.begin(), kept_.end(),
                              [](const TrackedAddon* r) { return r->provider == AddonProvider::WowInterface; });
    for (const auto& folder : folders_) needed = needed || (!is_claimed(folder) && folder.wowi_id);
    if (!needed) return;
    auto catalog = call_source(sources_.wowinterface_catalog);
    if (!catalog) return;
    for (auto& entry : *catalog) {
      std::string id = entry.id;
      wowi_.insert_or_assign(std::move(id), std::move(entry));
    }
  }

  bool has_rollback(AddonProvider provider, const std::string& external_id, const std::string& installed_version) const {
    if (!services_.has_rollback_snapshot) return false;
    try {
      return services_.has_rollback_snapshot(client_.addons_path, provider, external_id, installed_version);
    } catch (...) {
      return false;
    }
  }

  std::optional<CurseForgeFileIndex> pick_file(const CurseForgeProject& mod, ReleaseChannel channel) const {
    if (!sources_.pick_curseforge_file) return std::nullopt;
    try {
      return sources_.pick_curseforge_file(mod.latest_files_indexes, version_type_, client_.flavor, channel);
    } catch (...) {
      return std::nullopt;
    }
  }

  bool release_matches(const std::string& installed, const std::string& filename) const {
    if (!sources_.release_matches_version) return false;
    try {
      return sources_.release_matches_version(installed, filename);
    } catch (...) {
      return false;
    }
  }

  // A project whose author forbids downloads through other programs, and which no curated
  // GitHub repository serves, is downloaded by hand from its CurseForge page.
  void apply_manual_download(InstalledAddon& row, const CurseForgeProject& mod, std::uint32_t file_id) const {
    if (row.status != AddonUpdateStatus::UpdateAvailable || mod.allow_mod_distribution != false) return;
    try {
      if (sources_.has_curated_github_repo && sources_.has_curated_github_repo(mod.name, client_.flavor)) return;
      if (sources_.curseforge_download_page_url) {
        row.manual_download_url = sources_.curseforge_download_page_url(mod.slug, file_id);
      }
    } catch (...) {
    }
  }

  static void take_mod_links(InstalledAddon& row, const CurseForgeProject& mod) {
    row.summary = mod.summary;
    row.thumbnail_url = mod.thumbnail_url;
    row.website_url = mod.website_url;
  }

  static void set_version_status(InstalledAddon& row, const std::string& latest, const std::string& installed) {
    row.latest_version = latest;
    row.latest_file_id = latest;
    row.status = latest != installed ? AddonUpdateStatus::UpdateAvailable : AddonUpdateStatus::UpToDate;
  }

  InstalledAddon tracked_row(const TrackedAddon& record) const {
    InstalledAddon row;
    row.id = format("{}:{}", provider_display_name(record.provider), record.external_id);
    row.provider = record.provider;
    row.external_id = record.external_id;
    row.name = record.name;
    row.author = record.author;
    row.installed_version = record.installed_version;
    row.folders = record.folders;
    row.website_url = record.website_url;
    row.thumbnail_url = record.thumbnail_url;
    row.pinned = record.pinned;
    row.has_rollback = has_rollback(record.provider, record.external_id, record.installed_version);
    row.status = record.pinned ? AddonUpdateStatus::Pinned : AddonUpdateStatus::Unknown;

    switch (record.provider) {
      case AddonProvider::CurseForge: {
        const auto id = curseforge::parse_curseforge_id(record.external_id);
        const auto mod = id ? mods_.find(*id) : mods_.end();
        if (mod == mods_.end()) break;
        take_mod_links(row, mod->second);
        auto file = pick_file(mod->second, record.release_channel);
        if (!file) break;
        row.latest_version = file->filename;
        row.latest_file_id = std::to_string(file->file_id);
        row.game_version = file->game_version;
        bool current;
        if (record.installed_file_id) {
          current = *record.installed_file_id == std::to_string(file->file_id);
        } else {
          current = release_matches(record.installed_version, file->filename);
        }
        row.status = current ? AddonUpdateStatus::UpToDate : AddonUpdateStatus::UpdateAvailable;
        apply_manual_download(row, mod->second, file->file_id);
        break;
      }
      case AddonProvider::WowInterface:
        if (auto entry = wowi_.find(record.external_id); entry != wowi_.end()) {
          set_version_status(row, entry->second.version, record.installed_version);
        }
        break;
      case AddonProvider::TukUi:
        if (remote_) {
          if (auto version = call_source(sources_.tukui_version, record.external_id)) {
            set_version_status(row, *version, record.installed_version);
          }
        }
        break;
      case AddonProvider::GitHub:
        if (remote_) {
          if (auto tag = call_source(sources_.github_latest_tag, record.external_id, client_.flavor)) {
            set_version_status(row, *tag, record.installed_version);
          }
        }
        break;
      case AddonProvider::Local:
        break;
    }
    if (record.pinned) row.status = AddonUpdateStatus::Pinned;
    return row;
  }

  void partition() {
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      const TocMetadata& folder = folders_[i];
      if (is_claimed(folder)) continue;
      if (config_.preferred_provider == AddonProvider::WowInterface && folder.wowi_id) {
        others_.push_back(i);
      } else if (auto match = fingerprint_matches_.find(ascii_lower(folder.folder_name));
                 match != fingerprint_matches_.end()) {
        groups_[match->second.project_id].push_back(i);
        group_of_.emplace(i, match->second.project_id);
      } else if (folder.curse_project_id) {
        groups_[*folder.curse_project_id].push_back(i);
        group_of_.emplace(i, *folder.curse_project_id);
      } else {
        others_.push_back(i);
      }
    }
    for (std::size_t i : others_) in_others_.insert(i);
  }

  // The folder names of a row: its own folders, then every folder of the client whose
  // x-part-of names one of them, leaving out folders a tracked record claims and folders
  // that form a project of their own (adopting them here would take them from that
  // project's record in the same pass).
  std::vector<std::string> with_parts(std::vector<std::string> names, const std::set<std::string>& parents) const {
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      const TocMetadata& folder = folders_[i];
      if (!folder.part_of || !parents.contains(ascii_lower(*folder.part_of))) continue;
      if (is_claimed(folder) || group_of_.contains(i)) continue;
      if (std::find(names.begin(), names.end(), folder.folder_name) != names.end()) continue;
      names.push_back(folder.folder_name);
    }
    return names;
  }

  InstalledAddon project_row(std::uint32_t project_id, const std::vector<std::size_t>& group) {
    const TocMetadata& first = folders_[group.front()];
    std::vector<std::string> names;
    std::set<std::string> lower_names;
    for (std::size_t i : group) {
      names.push_back(folders_[i].folder_name);
      lower_names.insert(ascii_lower(folders_[i].folder_name));
    }

    std::optional<std::uint32_t> matched_file;
    std::string installed_version = first.version;
    for (std::size_t i : group) {
      auto match = fingerprint_matches_.find(ascii_lower(folders_[i].folder_name));
      if (match == fingerprint_matches_.end()) continue;
      matched_file = match->second.file_id;
      if (!match->second.display_name.empty()) installed_version = match->second.display_name;
      break;
    }

    InstalledAddon row;
    row.id = format("cf:{}", project_id);
    row.provider = AddonProvider::CurseForge;
    row.external_id = std::to_string(project_id);
    row.name = first.title;
    row.author = first.author;
    row.summary = first.notes;
    row.installed_version = installed_version;
    row.folders = with_parts(std::move(names), lower_names);
    row.game_version = first.interface;
    row.has_rollback = has_rollback(AddonProvider::CurseForge, *row.external_id, row.installed_version);
    row.status = AddonUpdateStatus::Unknown;

    if (auto mod = mods_.find(project_id); mod != mods_.end()) {
      row.name = mod->second.name;
      if (!mod->second.author_names.empty()) row.author = mod->second.author_names.front();
      take_mod_links(row, mod->second);
      if (auto file = pick_file(mod->second, config_.default_channel)) {
        row.latest_version = file->filename;
        row.latest_file_id = std::to_string(file->file_id);
        row.game_version = file->game_version;
        if (matched_file) {
          row.status = *matched_file == file->file_id ? AddonUpdateStatus::UpToDate : AddonUpdateStatus::UpdateAvailable;
        } else if (release_matches(installed_version, file->filename)) {
          row.status = AddonUpdateStatus::UpToDate;
        } else {
          row.status = installed_version.empty() ? AddonUpdateStatus::Unknown : AddonUpdateStatus::UpdateAvailable;
        }
        apply_manual_download(row, mod->second, file->file_id);
      }
    }
    adopt(row, matched_file);
    return row;
  }

  // Records the project in the tracked state, unless a record of that project exists
  // already: the scan never changes a tracked record.
  void adopt(const InstalledAddon& row, std::optional<std::uint32_t> matched_file) const {
    const bool exists = std::any_of(tracked_.begin(), tracked_.end(), [&](const TrackedAddon& r) {
      return r.same_identity(AddonProvider::CurseForge, *row.external_id);
    });
    if (exists) return;
    TrackedAddon record;
    record.provider = AddonProvider::CurseForge;
    record.external_id = *row.external_id;
    record.name = row.name;
    record.author = row.author;
    record.installed_version = row.installed_version;
    if (matched_file) record.installed_file_id = std::to_string(*matched_file);
    record.folders = row.folders;
    record.website_url = row.website_url;
    record.thumbnail_url = row.thumbnail_url;
    record.release_channel = config_.default_channel;
    record.pinned = false;
    try {
      // Another scan or a pin may have written the record since this scan read the state.
      (void)add_tracked_addon_if_absent(store_, client_.addons_path, std::move(record));
    } catch (...) {
    }
  }

  enum class OtherKind { Tukui, WowInterface, Local };

  OtherKind kind_of(const TocMetadata& folder) const {
    const std::string lower = ascii_lower(folder.folder_name);
    if (lower == "elvui" || lower == "tukui") return OtherKind::Tukui;
    if (folder.wowi_id) return OtherKind::WowInterface;
    return OtherKind::Local;
  }

  // A folder that names a parent with x-part-of makes no row of its own when the parent's
  // row lists it: a project row, or a local row that the parent makes itself. A parent
  // that a tracked record claims (its row lists only the record's folders), or that makes
  // a WoWInterface or Tukui row, leaves the folder a row of its own, so it stays visible.
  bool makes_own_row(std::size_t folder, std::set<std::size_t>& visiting) const {
    const TocMetadata& meta = folders_[folder];
    if (!meta.part_of) return true;
    auto parent = index_.find(ascii_lower(*meta.part_of));
    if (parent == index_.end()) return true;
    const std::size_t p = parent->second;
    if (p == folder || is_claimed(folders_[p])) return true;
    if (group_of_.contains(p)) return false;
    if (!in_others_.contains(p) || kind_of(folders_[p]) != OtherKind::Local) return true;
    if (!visiting.insert(folder).second) return true;
    const bool parent_has_row = makes_own_row(p, visiting);
    visiting.erase(folder);
    return !parent_has_row;
  }

  std::optional<InstalledAddon> other_row(std::size_t folder) const {
    std::set<std::size_t> visiting;
    if (!makes_own_row(folder, visiting)) return std::nullopt;
    const TocMetadata& meta = folders_[folder];
    InstalledAddon row;
    row.name = meta.title;
    row.author = meta.author;
    row.summary = meta.notes;
    row.installed_version = meta.version;
    row.folders = {meta.folder_name};
    row.game_version = meta.interface;
    row.status = AddonUpdateStatus::Unknown;

    switch (kind_of(meta)) {
      case OtherKind::Tukui: {
        const std::string slug = ascii_lower(meta.folder_name);
        row.id = format("tukui:{}", slug);
        row.provider = AddonProvider::TukUi;
        row.external_id = slug;
        row.website_url = services_.tukui_home_page;
        if (remote_) {
          if (auto version = call_source(sources_.tukui_version, slug)) set_version_status(row, *version, meta.version);
        }
        break;
      }
      case OtherKind::WowInterface: {
        row.id = format("wowi:{}", *meta.wowi_id);
        row.provider = AddonProvider::WowInterface;
        row.external_id = *meta.wowi_id;
        if (auto entry = wowi_.find(*meta.wowi_id); entry != wowi_.end()) {
          set_version_status(row, entry->second.version, meta.version);
          if (!entry->second.file_info_uri.empty()) row.website_url = entry->second.file_info_uri;
        }
        break;
      }
      case OtherKind::Local:
        row.id = format("local:{}", meta.folder_name);
        row.provider = AddonProvider::Local;
        row.folders = with_parts(std::move(row.folders), {ascii_lower(meta.folder_name)});
        break;
    }
    return row;
  }

  const Store& store_;
  const WowClient& client_;
  const bool remote_;
  const ScanServices& services_;
  const RemoteSources& sources_;

  std::vector<TocMetadata> folders_;
  std::vector<TrackedAddon> tracked_;
  AppConfig config_;
  std::map<std::string, std::size_t> index_;
  std::vector<const TrackedAddon*> kept_;
  std::set<std::string> claimed_;
  std::set<std::uint32_t> project_ids_;
  std::map<std::string, FingerprintMatch> fingerprint_matches_;
  std::uint32_t version_type_ = 517;
  std::map<std::uint32_t, CurseForgeProject> mods_;
  std::map<std::string, WowInterfaceVersion> wowi_;
  std::map<std::uint32_t, std::vector<std::size_t>> groups_;
  std::map<std::size_t, std::uint32_t> group_of_;
  std::vector<std::size_t> others_;
  std::set<std::size_t> in_others_;
};

}  // namespace

namespace {

// The display order's key: the status rank, then the lower-cased name.
std::pair<int, std::string> display_order_key(const InstalledAddon& row) {
  return {status_rank(row.status), unicode_lower(row.name)};
}

}  // namespace

bool compare_installed_addons(const InstalledAddon& a, const InstalledAddon& b) {
  return display_order_key(a) < display_order_key(b);
}

void sort_installed_addons(std::vector<InstalledAddon>& rows) {
  // Each name is lower-cased once here rather than at every comparison.
  stable_sort_by_key(rows, display_order_key);
}

std::vector<InstalledAddon> scan_client_addons(const Store& store, const WowClient& client, bool check_remote,
                                               const ScanServices& services) {
  // A folder that a killed install set aside is back before the scan looks for it.
  files::recover_client_folders(client.path, client.addons_path);
  return Scan(store, client, check_remote, services).run();
}

}  // namespace corvanthe
