/*
 * Installs or updates one add-on from its provider in a client's AddOns folder.
 * `install_provider_addon` takes the add-on's lock, clears leftovers, gathers what the roads share
 * in `Prepared`, and hands over to `CurseForgeRoad::run` or, for the other remote providers, to
 * `install_plain`. Both get the archive first, then snapshot the old version, extract, and write
 * the record. The snapshot has to precede the extraction, which replaces the folders; the record
 * has to follow it, because it names the folders the extraction returned. The CurseForge road can
 * also use other sources or the browser, and adds dependencies.
 */
#include "sources/install_pipeline.hpp"

#include <algorithm>
#include <set>

#include "commands/command_table.hpp"
#include "common/folder_swap.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "installer/browser_download.hpp"
#include "installer/download.hpp"
#include "installer/install_lock.hpp"
#include "installer/rollback.hpp"
#include "installer/staged_install.hpp"
#include "process/process.hpp"
#include "providers/curseforge/api.hpp"
#include "providers/curseforge/search.hpp"
#include "discovery/clients.hpp"
#include "providers/github_catalog/catalog.hpp"
#include "providers/github_catalog/release.hpp"
#include "providers/open_sources/open_sources.hpp"
#include "providers/open_sources/tukui.hpp"
#include "providers/open_sources/wowinterface.hpp"
#include "search/merge.hpp"
#include "runtime/runtime.hpp"
#include "store/config.hpp"

namespace corvanthe {

namespace {

// Dependencies download quietly: the interface shows the main add-on meanwhile.
class SilentSink final : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
};

// What every road shares: the client, its folders, the kept pin and the progress.
struct Prepared {
  AppConfig config;
  std::string addons;  // the AddOns folder as the file work uses it
  std::string key;     // the AddOns folder as records, snapshots and locks are filed under
  // Copied from the existing record, so that an update does not lose the user's pin.
  bool pinned = false;
  std::vector<std::string> previous_folders;
  // The add-on's identity as the caller named it, and the version installed now.
  AddonProvider provider = AddonProvider::Local;
  std::string external_id;
  // Empty on a first install, in which case no snapshot is attempted.
  std::optional<RollbackVersion> installed;
};

// Zips the folders of the installed version before the new one replaces them. A reinstall
// of the version that is there keeps the snapshot of the one before: it would otherwise
// be replaced by a copy of what is being installed. A snapshot is only an attempt; the
// install goes on without one.
void snapshot_previous_version(CallContext& call, const Prepared& prepared,
                               std::string_view version, const std::optional<std::string>& file_id) {
  // Nothing to save on a first install, or when each old folder also belongs to another add-on.
  if (prepared.previous_folders.empty() || !prepared.installed) return;
  const Store& store = call.store;
  // File ids decide only when both are known. Installed "1.2" with file 50 against a new "1.2"
  // with file 51 is another version; without an id on one side, the equal text is enough.
  const bool same_version = prepared.installed->installed_version == version &&
                            (!file_id || !prepared.installed->installed_file_id ||
                             *file_id == *prepared.installed->installed_file_id);
  // A reinstall with no snapshot yet still goes on to make one.
  if (same_version && has_rollback_snapshot(store, prepared.key, prepared.provider, prepared.external_id)) return;
  // Failures are dropped in both forms: the returned result by the cast, an exception by the
  // catch.
  try {
    (void)run_blocking(call.runtime, [&] {
      return create_rollback_snapshot(store, prepared.key, prepared.provider, prepared.external_id,
                                      prepared.previous_folders, prepared.installed);
    });
  } catch (...) {
  }
}

// Builds the row the interface gets from the record just written, without asking the provider
// again. The latest version is set to the installed one, which fits the status `UpToDate`. The
// callers add the summary, and `install_provider_addon` sets `has_rollback`.
InstalledAddon result_row(const TrackedAddon& record) {
  InstalledAddon row;
  // The provider's text is looked up by enum value, so the texts must stand in enum order. The
  // add-on's id follows after a colon.
  row.id = format("{}:{}", enum_texts(record.provider)[static_cast<std::size_t>(record.provider)], record.external_id);
  row.provider = record.provider;
  row.external_id = record.external_id;
  row.name = record.name;
  row.author = record.author;
  row.installed_version = record.installed_version;
  row.latest_version = record.installed_version;
  row.latest_file_id = record.installed_file_id;
  row.folders = record.folders;
  row.website_url = record.website_url;
  row.thumbnail_url = record.thumbnail_url;
  row.pinned = record.pinned;
  row.status = AddonUpdateStatus::UpToDate;
  return row;
}

TrackedAddon plain_record(AddonProvider provider, std::string external_id, std::string name, std::string author,
                          std::string version, bool pinned) {
  TrackedAddon record;
  record.provider = provider;
  record.external_id = std::move(external_id);
  record.name = std::move(name);
  record.author = std::move(author);
  // These sources give no separate file id, so the version serves as both. It is copied here and
  // moved on the next line; the other way round, the version would be left with a moved-from
  // string.
  record.installed_version = version;
  record.installed_file_id = std::move(version);
  record.release_channel = ReleaseChannel::Release;
  record.pinned = pinned;
  return record;
}

// The road of WoWInterface, Tukui and GitHub once the release is known: download,
// install, record.
Result<InstalledAddon> install_plain(CallContext& call, const WowClient& client, const Prepared& prepared,
                                     const ProgressContext& progress, const std::string& url, TrackedAddon record,
                                     std::string summary) {
  // A failed download returns here, before the snapshot and the extraction, so the installed
  // version stays as it was.
  auto bytes = download_addon_archive(url, *call.http, progress);
  if (!bytes) return fail(std::move(bytes.error()));
  snapshot_previous_version(call, prepared, record.installed_version, record.installed_file_id);
  emit_addon_progress(progress, "extracting", std::nullopt);
  auto folders = run_addon_extract_task(call.runtime, std::move(*bytes), prepared.addons, prepared.previous_folders);
  if (!folders) return fail(std::move(folders.error()));
  // The record arrives complete except for the folders, which are known only once the archive is
  // unpacked.
  record.folders = std::move(*folders);
  if (auto written = upsert_tracked_addon(call.store, prepared.key, record); !written) {
    return fail(std::move(written.error()));
  }
  InstalledAddon row = result_row(record);
  row.summary = std::move(summary);
  return row;
}

// The CurseForge install as one object, so that its steps need not pass the same arguments around.
// Apart from the client `cf` it holds references to the locals and arguments of
// `install_provider_addon`, and must not outlive that call.
struct CurseForgeRoad {
  CallContext& call;
  const WowClient& client;
  const Prepared& prepared;
  const ProgressContext& progress;
  const InstallOptions& options;
  curseforge::CurseForgeClient cf;

  // The other sources of a file without a download address, first success wins.
  std::optional<std::string> alternative_archive(const curseforge::CfMod& mod) {
    // Tries the repository the mod links to, then the curated one, then WoWInterface. Each
    // callback may be empty, which turns its source off. Errors are not reported: a failed lookup
    // or download just leads to the next source, and nullopt sends `run` to the browser.
    const auto& alt = options.alternatives;
    std::vector<std::string> repos;
    if (alt.github_repo_of_link && mod.links && mod.links->source_url) {
      if (auto repo = alt.github_repo_of_link(*mod.links->source_url)) repos.push_back(*repo);
    }
    if (alt.curated_github_repo) {
      if (auto repo = alt.curated_github_repo(mod.name, client.flavor)) {
        // The curated repository is often the linked one; comparing without ASCII case treats
        // "Owner/Addon" and "owner/addon" as one, so a failed download is not tried twice.
        bool listed = false;
        for (const auto& seen : repos) listed = listed || iequals_ascii(seen, *repo);
        if (!listed) repos.push_back(*repo);
      }
    }
    if (alt.github_release_archive) {
      for (const auto& repo : repos) {
        auto url = alt.github_release_archive(repo, client.flavor);
        if (!url) continue;
        auto bytes = download_addon_archive(*url, *call.http, progress);
        if (bytes) return std::move(*bytes);
      }
    }
    if (alt.wowinterface_archive) {
      if (auto url = alt.wowinterface_archive(mod.name, client.flavor)) {
        auto bytes = download_addon_archive(*url, *call.http, progress);
        if (bytes) return std::move(*bytes);
      }
    }
    return std::nullopt;
  }

  TrackedAddon record_of(std::uint32_t mod_id, const curseforge::CfMod& mod, const curseforge::CfFile& file, std::uint32_t file_id,
                         std::vector<std::string> folders, bool pinned) const {
    // Serves both the main add-on and its dependencies, which is why the pin is a parameter: the
    // main add-on passes its kept pin, a dependency false. The author is the first one listed, or
    // empty if there is none.
    TrackedAddon record;
    record.provider = AddonProvider::CurseForge;
    record.external_id = std::to_string(mod_id);
    record.name = mod.name;
    record.author = mod.authors.empty() ? std::string() : mod.authors.front().name;
    record.installed_version = file.display_name;
    record.installed_file_id = std::to_string(file_id);
    record.folders = std::move(folders);
    if (mod.links) record.website_url = mod.links->website_url;
    if (mod.logo) record.thumbnail_url = mod.logo->thumbnail_url;
    record.release_channel = prepared.config.default_channel;
    record.pinned = pinned;
    return record;
  }

  // One required dependency, quietly; its name when it was installed.
  std::optional<std::string> install_dependency(std::uint32_t dep_id, std::uint32_t version_type) {
    // Each failure on the way gives nullopt, so a dependency that cannot be had does not fail the
    // main add-on. The dependencies of a dependency are not followed.
    auto mod = curseforge::fetch_curseforge_mod(cf, dep_id);
    if (!mod) return std::nullopt;
    auto index = curseforge::pick_curseforge_file_index(mod->latest_files_indexes, version_type, client.flavor,
                                                        prepared.config.default_channel);
    if (!index) return std::nullopt;
    auto file = curseforge::fetch_curseforge_file(cf, dep_id, index->file_id);
    // Without a download address the dependency is skipped; the other sources and the browser are
    // kept for the main add-on.
    if (!file || !file->download_url) return std::nullopt;
    SilentSink quiet;
    auto bytes = download_addon_archive(*file->download_url, *call.http, ProgressContext{quiet, progress.key});
    if (!bytes) return std::nullopt;
    // No previous folders are passed and no snapshot is made: `run` comes here only for mods that
    // had no record in this client.
    auto folders = run_addon_extract_task(call.runtime, std::move(*bytes), prepared.addons, {});
    if (!folders) return std::nullopt;
    (void)upsert_tracked_addon(call.store, prepared.key,
                               record_of(dep_id, *mod, *file, index->file_id, std::move(*folders), false));
    return mod->name;
  }

  Result<InstalledAddon> run(const std::string& external_id, const std::optional<std::string>& file_id_text) {
    const auto mod_id = curseforge::parse_curseforge_id(external_id);
    if (!mod_id) return fail(std::string(kCurseForgeIdInvalid));
    auto mod = curseforge::fetch_curseforge_mod(cf, *mod_id);
    if (!mod) return fail(std::move(mod.error()));
    // Resolved once and used again for each dependency, so that they are picked for the same game
    // version type as the main add-on.
    const std::uint32_t version_type = curseforge::resolve_curseforge_version_type(cf, client.flavor);

    std::uint32_t file_id = 0;
    // A file id that is given and can be parsed is taken as it is, whatever the channel. A missing
    // or unreadable one leads to the pick by version type, flavor and default channel.
    if (auto given = file_id_text ? curseforge::parse_curseforge_id(*file_id_text) : std::nullopt) {
      file_id = *given;
    } else {
      auto picked = curseforge::pick_curseforge_file_index(mod->latest_files_indexes, version_type, client.flavor,
                                                           prepared.config.default_channel);
      if (!picked) {
        return fail(format(fmt::runtime(kNoCompatibleRelease), mod->name, flavor_display_name(client.flavor)));
      }
      file_id = picked->file_id;
    }
    auto file = curseforge::fetch_curseforge_file(cf, *mod_id, file_id);
    if (!file) return fail(std::move(file.error()));

    std::string bytes;
    // The other sources stand in only for a file without a download address. If the address is
    // there but the download fails, the install ends with that error.
    if (file->download_url) {
      auto downloaded = download_addon_archive(*file->download_url, *call.http, progress);
      if (!downloaded) return fail(std::move(downloaded.error()));
      bytes = std::move(*downloaded);
    } else if (auto found = alternative_archive(*mod)) {
      bytes = std::move(*found);
    } else {
      // The last way, through the user's browser. The page address is built with the chosen file
      // id, so it leads to this file and not just to the add-on.
      BrowserDownloadTarget target{mod->name, mod->slug, file->file_name,
                                   curseforge::curseforge_download_page_url(cf.endpoints.site, mod->slug, file_id)};
      auto saved = browser_download_fallback(call.runtime, progress, target, options.browser);
      if (!saved) return fail(std::move(saved.error()));
      bytes = std::move(*saved);
    }

    // Runs once the new archive is in hand, so a failed or abandoned download costs no snapshot
    // work and leaves the earlier snapshot alone.
    snapshot_previous_version(call, prepared, file->display_name, std::to_string(file_id));
    emit_addon_progress(progress, "extracting", std::nullopt);
    auto folders = run_addon_extract_task(call.runtime, std::move(bytes), prepared.addons, prepared.previous_folders);
    if (!folders) return fail(std::move(folders.error()));
    const TrackedAddon record = record_of(*mod_id, *mod, *file, file_id, std::move(*folders), prepared.pinned);
    if (auto written = upsert_tracked_addon(call.store, prepared.key, record); !written) {
      return fail(std::move(written.error()));
    }

    // Ids are collected for CurseForge alone, since the same number at another provider is a
    // different add-on. Records hold ids as text, hence the conversion in the loop below.
    std::set<std::string> tracked;
    for (const auto& other : tracked_addons_for(call.store, prepared.key)) {
      if (other.provider == AddonProvider::CurseForge) tracked.insert(other.external_id);
    }
    std::vector<std::string> installed_deps;
    for (const auto& dep : file->dependencies) {
      // Follows entries of relation type 3, except the add-on itself and mods already tracked
      // here, which keep their installed version. With main mod 10, tracked ids 10 and 20, and
      // such entries for 20 and 30, only 30 is installed.
      if (dep.relation_type != 3 || dep.mod_id == *mod_id || tracked.contains(std::to_string(dep.mod_id))) continue;
      if (auto name = install_dependency(dep.mod_id, version_type)) installed_deps.push_back(std::move(*name));
    }

    InstalledAddon row = result_row(record);
    // The names of the new dependencies are told in the summary: "Bags (+ installed dependencies:
    // LibA, LibB)". Dependencies that failed are not in the list.
    row.summary = installed_deps.empty()
                      ? mod->summary
                      : format("{} (+ installed dependencies: {})", mod->summary, fmt::join(installed_deps, ", "));
    if (!file->game_versions.empty()) row.game_version = file->game_versions.front();
    return row;
  }
};

}  // namespace

// The closures for GitHub releases and WoWInterface keep references to the call's HTTP client,
// endpoints, clock and catalog cache, so the options must not be used after these are gone.
// `call.http` must be set, as it is dereferenced here.
InstallOptions default_install_options(CallContext& call) {
  InstallOptions options;
  const HttpClient& http = *call.http;
  const ServiceEndpoints& endpoints = call.endpoints;
  WowiCatalogCache& catalog = call.module_state<WowiCatalogCache>();
  const Clock& clock = call.runtime.clock();
  options.alternatives.github_repo_of_link = [](std::string_view link) { return parse_github_repo(link); };
  options.alternatives.curated_github_repo = [](std::string_view name, Flavor flavor) {
    return find_curated_github_repo(name, flavor);
  };
  options.alternatives.github_release_archive = [&http, &endpoints](const std::string& repo,
                                                                   Flavor flavor) -> Result<std::string> {
    auto build = fetch_github_latest_release(github_service(http, endpoints), repo, flavor);
    if (!build) return fail(std::move(build.error()));
    return build->download_url;
  };
  options.alternatives.wowinterface_archive = [&catalog, &http, &endpoints, &clock](
                                                 std::string_view name, Flavor flavor) -> Result<std::string> {
    // Titles are compared by canonical key and not letter by letter. An empty key is refused,
    // because it would match any entry whose title also comes down to nothing.
    const std::string key = canonical_addon_key(name);
    if (key.empty()) return fail(std::string("no name"));
    auto entries = fetch_wowinterface_catalog(catalog, http, endpoints, clock);
    if (!entries) return fail(std::move(entries.error()));
    for (const auto& entry : **entries) {
      if (canonical_addon_key(entry.title) != key) continue;
      // An unknown flavor takes the first entry of that name. Otherwise one listed game version
      // has to fit, so an entry that lists none is passed over.
      if (flavor != Flavor::Unknown &&
          std::none_of(entry.game_versions.begin(), entry.game_versions.end(),
                       [&](const std::string& version) { return version_matches_flavor(flavor, version); })) {
        continue;
      }
      // The first fitting entry decides: if its details cannot be fetched, the search ends with
      // that error and later entries of the same name are not tried.
      auto details = fetch_wowinterface_file_details(wowinterface_service(http, endpoints), std::to_string(entry.id));
      if (!details) return fail(std::move(details.error()));
      return details->download_uri;
    }
    return fail(std::string("not listed"));
  };
  options.browser.downloads_folder = [] { return xdg_download_dir(); };
  // Tells whether xdg-open could be started, not whether a page came up.
  options.browser.open_url = [](const std::string& url) { return spawn_detached({"xdg-open", url}).has_value(); };
  return options;
}

// The order at the start matters: the lock is taken first, then leftovers are cleared, and only
// then are the records read, so that they are seen in the state this install will change.
Result<InstalledAddon> install_provider_addon(CallContext& call, const CheckedClient& checked, AddonProvider provider,
                                              const std::string& external_id,
                                              const std::optional<std::string>& file_id,
                                              const std::optional<std::string>& progress_key,
                                              const InstallOptions& options) {
  const WowClient& client = checked.client;
  const Store& store = call.store;
  Prepared prepared;
  prepared.config = load_config(store);
  // Without a key from the caller, progress is reported under one made from the provider and the
  // add-on's id.
  const ProgressContext progress{call.app, progress_key ? *progress_key : default_progress_key(provider, external_id)};
  prepared.addons = checked.addons.path().string();
  prepared.key = checked.addons.key();

  // No other install or rollback of this add-on in this client meanwhile.
  const auto held = AddonInstallLock::acquire(prepared.key, provider, external_id);
  // What a killed install, rollback or restore of this client left goes first.
  files::recover_client_folders(client.path, prepared.addons);

  const auto others = folders_owned_by_others(store, prepared.key, provider, external_id);
  auto list = tracked_addons_for(store, prepared.key);
  const auto existing = take_tracked_addon(list, provider, external_id);
  if (existing) {
    prepared.pinned = existing->pinned;
    for (const auto& folder : existing->folders) {
      // `others` holds lower-case names, so the folder is lowered for the lookup. A folder that
      // another add-on also claims is left out: with folders "Bags" and "Shared", and "shared" in
      // `others`, only "Bags" is treated as this add-on's to snapshot and replace.
      if (!others.contains(ascii_lower(folder))) prepared.previous_folders.push_back(folder);
    }
  }
  prepared.provider = provider;
  prepared.external_id = external_id;
  if (existing) prepared.installed = RollbackVersion{existing->installed_version, existing->installed_file_id};

  // Stands as the answer if `provider` holds a value that no case below covers.
  Result<InstalledAddon> installed = fail(std::string(kLocalNotUpdatable));
  switch (provider) {
    case AddonProvider::Local:
      // A local add-on has no source to install from. The "done" event is sent even so, to end the
      // progress shown under this key.
      emit_addon_progress(progress, "done", 100);
      return fail(std::string(kLocalNotUpdatable));
    case AddonProvider::CurseForge: {
      CurseForgeRoad road{call, client, prepared, progress, options,
                          curseforge::curseforge_client(call)};
      // The file id is used on this road only; the other providers install the release their
      // lookup returns.
      installed = road.run(external_id, file_id);
      break;
    }
    case AddonProvider::WowInterface: {
      auto details = fetch_wowinterface_file_details(wowinterface_service(*call.http, call.endpoints), external_id);
      if (!details) return fail(std::move(details.error()));
      // The record takes its id from the reply, not from the caller's text.
      TrackedAddon record = plain_record(AddonProvider::WowInterface, std::to_string(details->id), details->title,
                                         details->author, details->version, prepared.pinned);
      record.website_url = wowinterface_page_url(call.endpoints.wowinterface_site, details->id);
      installed = install_plain(call, client, prepared, progress, details->download_uri, std::move(record), "");
      break;
    }
    case AddonProvider::TukUi: {
      // Kept in a variable because the page address below is built from the same service as the
      // lookup.
      const TukuiService tukui = tukui_service(*call.http, call.endpoints);
      auto entry = fetch_tukui_addon(tukui, external_id);
      if (!entry) return fail(std::move(entry.error()));
      TrackedAddon record = plain_record(AddonProvider::TukUi, external_id, entry->name,
                                         entry->author.value_or("Tukui"), entry->version, prepared.pinned);
      record.website_url = tukui_page_url(tukui, *entry, external_id);
      installed = install_plain(call, client, prepared, progress, entry->url, std::move(record), "");
      break;
    }
    case AddonProvider::GitHub: {
      auto build = fetch_github_latest_release(github_service(*call.http, call.endpoints), external_id, client.flavor);
      if (!build) return fail(std::move(build.error()));
      // The id has the form "owner/name": "someone/Bags" is recorded with the name "Bags" and the
      // author "someone".
      auto [owner, name] = github_repo_parts(external_id);
      TrackedAddon record = plain_record(AddonProvider::GitHub, external_id, std::move(name), std::move(owner),
                                         build->version, prepared.pinned);
      record.website_url = build->release_url;
      installed = install_plain(call, client, prepared, progress, build->download_url, std::move(record), build->summary);
      break;
    }
  }
  if (!installed) return installed;
  // Asked after the install, so that a snapshot made on the way counts. The new version is passed
  // along because a snapshot of that same version offers nothing to go back to.
  installed->has_rollback = rollback_offers_other_version(store, prepared.key, installed->provider,
                                                          installed->external_id.value_or(""),
                                                          installed->installed_version);
  // Sent last, when the folders, the record and the rollback flag are settled, so a listener that
  // reloads on "done" finds the new state.
  emit_addon_progress(progress, "done", 100);
  return installed;
}

// The command's entry point, which adds the default sources and browser hooks. Callers with hooks
// of their own use `install_provider_addon` directly.
Result<InstalledAddon> install_addon(CallContext& call, const CheckedClient& client, AddonProvider provider,
                                     const std::string& external_id, const std::optional<std::string>& file_id,
                                     const std::optional<std::string>& progress_key) {
  return install_provider_addon(call, client, provider, external_id, file_id, progress_key,
                                default_install_options(call));
}

// The binders follow the order of `install_addon`'s parameters. "fileId" and "progressKey" may be
// absent: the release is then picked and the progress key derived.
void add_install_rows(CommandTable& table) {
  table.add("install_addon", CommandMode::Async,
            bind_command(install_addon, AddonsClient{"client"}, Req<AddonProvider>{"provider"},
                         Req<std::string>{"externalId"}, Opt<std::string>{"fileId"},
                         Opt<std::string>{"progressKey"}));
}

}  // namespace corvanthe
