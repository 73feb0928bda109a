/*
 * Plain data passed between the add-on sources, the settings and the interface: installed rows,
 * search hits, details, folder problems and packs. The records hold no logic; each gives its name
 * and a tuple that ties members to JSON keys, and the record layer works from that tuple. A new
 * member therefore needs a tuple entry as well, and the wrapper chosen there decides whether its
 * key may be missing. Screenshots and files nest in the details, and pack entries in both kinds of
 * pack.
 */
#pragma once
// The records the add-on inventory and the catalogues hand to the interface.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/enums.hpp"
#include "records/record.hpp"

namespace corvanthe {

using OptText = std::optional<std::string>;

// Used by more than one source. Missing or null keys leave empty strings, so readers should expect
// any of the three to be empty.
struct CfScreenshot {
  std::string title;
  std::string thumbnail_url;
  std::string url;

  static constexpr std::string_view record_name = "CfScreenshot";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(defaulted_or_null<&CfScreenshot::title>("title"),
                           defaulted_or_null<&CfScreenshot::thumbnail_url>("thumbnailUrl"),
                           defaulted_or_null<&CfScreenshot::url>("url"));
  }
};

// One row of the installed list.
struct InstalledAddon {
  std::string id;
  AddonProvider provider = AddonProvider::Local;
  // Separate from `id`, which a row must have; this one may be none, so check it before asking a
  // provider about the add-on.
  OptText external_id;
  std::string name;
  std::string author;
  std::string summary;
  std::string installed_version;
  OptText latest_version;
  OptText latest_file_id;
  // A row whose status has not been set reads as Unknown, not as up to date.
  AddonUpdateStatus status = AddonUpdateStatus::Unknown;
  std::vector<std::string> folders;
  OptText website_url;
  OptText manual_download_url;
  OptText thumbnail_url;
  OptText game_version;
  bool pinned = false;
  bool has_rollback = false;

  static constexpr std::string_view record_name = "InstalledAddon";
  static constexpr auto record_fields() {
    using namespace json;
    using S = InstalledAddon;
    // The OptText members are the optional keys and the rest are required. The keys are camelCase
    // and independent of the member names, so a member can be renamed freely, while a changed key
    // must change on the interface's side too.
    return std::make_tuple(
        required<&S::id>("id"), required<&S::provider>("provider"), optional<&S::external_id>("externalId"),
        required<&S::name>("name"), required<&S::author>("author"), required<&S::summary>("summary"),
        required<&S::installed_version>("installedVersion"), optional<&S::latest_version>("latestVersion"),
        optional<&S::latest_file_id>("latestFileId"), required<&S::status>("status"),
        required<&S::folders>("folders"), optional<&S::website_url>("websiteUrl"),
        optional<&S::manual_download_url>("manualDownloadUrl"), optional<&S::thumbnail_url>("thumbnailUrl"),
        optional<&S::game_version>("gameVersion"), required<&S::pinned>("pinned"),
        required<&S::has_rollback>("hasRollback"));
  }
};

// One search hit.
struct AddonSearchResult {
  AddonProvider provider = AddonProvider::Local;
  // Text because sources differ: WoWInterface uses decimal numbers, Tukui uses slugs. It has
  // meaning only together with `provider`.
  std::string external_id;
  std::string name;
  std::string author;
  std::string summary;
  std::uint64_t download_count = 0;
  OptText thumbnail_url;
  OptText website_url;
  OptText manual_download_url;
  OptText source_url;
  OptText latest_version;
  // What identifies a file is up to the source; WoWInterface puts the version text here, so it
  // then equals `latest_version`.
  OptText latest_file_id;
  // Starts false, so a source has to set it; the WoWInterface search and details both do.
  bool allow_mod_distribution = false;
  // Worked out from the ids passed to the search, so it shows the state at that moment and does
  // not follow later installs.
  bool installed = false;
  std::vector<std::string> categories;
  // May be a shortened list: the WoWInterface search passes on at most four versions, so a missing
  // version does not prove lack of support.
  std::vector<std::string> game_versions;
  // Text whose form depends on the source. WoWInterface writes "ms:" followed by milliseconds
  // since the Unix epoch, so it must not be parsed as a bare number.
  OptText last_updated;
  std::vector<CfScreenshot> screenshots;

  static constexpr std::string_view record_name = "AddonSearchResult";
  static constexpr auto record_fields() {
    using namespace json;
    using S = AddonSearchResult;
    return std::make_tuple(
        required<&S::provider>("provider"), required<&S::external_id>("externalId"), required<&S::name>("name"),
        required<&S::author>("author"), required<&S::summary>("summary"),
        required<&S::download_count>("downloadCount"), optional<&S::thumbnail_url>("thumbnailUrl"),
        optional<&S::website_url>("websiteUrl"), optional<&S::manual_download_url>("manualDownloadUrl"),
        optional<&S::source_url>("sourceUrl"), optional<&S::latest_version>("latestVersion"),
        optional<&S::latest_file_id>("latestFileId"), required<&S::allow_mod_distribution>("allowModDistribution"),
        required<&S::installed>("installed"), required<&S::categories>("categories"),
        required<&S::game_versions>("gameVersions"), optional<&S::last_updated>("lastUpdated"),
        required<&S::screenshots>("screenshots"));
  }
};

// One downloadable file listed in the details.
struct AddonFileEntry {
  std::string file_id;
  std::string display_name;
  // Empty when the source gives no version for the file, as in the entry built for WoWInterface.
  std::string game_version;
  ReleaseChannel release_type = ReleaseChannel::Release;

  static constexpr std::string_view record_name = "AddonFileEntry";
  static constexpr auto record_fields() {
    using namespace json;
    using S = AddonFileEntry;
    return std::make_tuple(required<&S::file_id>("fileId"), required<&S::display_name>("displayName"),
                           required<&S::game_version>("gameVersion"), required<&S::release_type>("releaseType"));
  }
};

// Repeats much of a search hit and adds the description and the files, but has no `installed`
// flag; that has to come from the search hit or the installed list.
struct AddonDetails {
  AddonProvider provider = AddonProvider::Local;
  std::string external_id;
  std::string name;
  std::string author;
  std::string summary;
  // HTML in the WoWInterface record, converted from the site's markup; the same text also serves
  // as its release notes.
  std::string description;
  std::uint64_t download_count = 0;
  OptText thumbnail_url;
  OptText website_url;
  OptText manual_download_url;
  OptText source_url;
  OptText last_updated;
  std::vector<std::string> categories;
  std::vector<std::string> game_versions;
  std::vector<CfScreenshot> screenshots;
  bool allow_mod_distribution = false;
  OptText latest_version;
  OptText latest_file_id;
  std::vector<AddonFileEntry> files;

  static constexpr std::string_view record_name = "AddonDetails";
  static constexpr auto record_fields() {
    using namespace json;
    using S = AddonDetails;
    return std::make_tuple(
        required<&S::provider>("provider"), required<&S::external_id>("externalId"), required<&S::name>("name"),
        required<&S::author>("author"), required<&S::summary>("summary"), required<&S::description>("description"),
        required<&S::download_count>("downloadCount"), optional<&S::thumbnail_url>("thumbnailUrl"),
        optional<&S::website_url>("websiteUrl"), optional<&S::manual_download_url>("manualDownloadUrl"),
        optional<&S::source_url>("sourceUrl"), optional<&S::last_updated>("lastUpdated"),
        required<&S::categories>("categories"), required<&S::game_versions>("gameVersions"),
        required<&S::screenshots>("screenshots"), required<&S::allow_mod_distribution>("allowModDistribution"),
        optional<&S::latest_version>("latestVersion"), optional<&S::latest_file_id>("latestFileId"),
        required<&S::files>("files"));
  }
};

// One problem found in the AddOns folder.
struct AddonIssue {
  std::string folder_name;
  // Free text, not an enum, so reading the record does not check it against known kinds.
  std::string kind;
  std::string reason;

  static constexpr std::string_view record_name = "AddonIssue";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&AddonIssue::folder_name>("folderName"), required<&AddonIssue::kind>("kind"),
                           required<&AddonIssue::reason>("reason"));
  }
};

// ---- add-on lists and packs ----

struct ExportedAddonEntry {
  // Provider and external id together say which add-on is meant. No add-on version is stored, so a
  // list does not pin releases. Lists can come from other users, so an id must be checked before
  // it goes into a request path, as is_wowinterface_id does.
  AddonProvider provider = AddonProvider::Local;
  std::string external_id;
  std::string name;

  static constexpr std::string_view record_name = "ExportedAddonEntry";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&ExportedAddonEntry::provider>("provider"),
                           required<&ExportedAddonEntry::external_id>("externalId"),
                           required<&ExportedAddonEntry::name>("name"));
  }
};

// A whole list: the payload of a share code and of an add-on pack on the web service.
struct ExportedAddonPack {
  // A number that must be present when a list is read, unlike the optional text `version` of
  // CustomAddonPack.
  std::uint32_t version = 1;
  Flavor flavor = Flavor::Unknown;
  OptText name;
  OptText tagline;
  std::vector<ExportedAddonEntry> addons;

  static constexpr std::string_view record_name = "ExportedAddonPack";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ExportedAddonPack;
    return std::make_tuple(required<&S::version>("version"), required<&S::flavor>("flavor"),
                           defaulted<&S::name>("name"), defaulted<&S::tagline>("tagline"),
                           required<&S::addons>("addons"));
  }
};

// A pack of the user's own, kept in the settings.
struct CustomAddonPack {
  std::string id;
  std::string name;
  // A plain string here, so a missing tagline reads as empty, where the exported list keeps it as
  // none.
  std::string tagline;
  Flavor flavor = Flavor::Unknown;
  std::vector<ExportedAddonEntry> addons;
  OptText server_id;
  OptText author;
  OptText version;
  std::vector<std::string> tags;
  // None keeps an unknown count apart from zero downloads.
  std::optional<std::uint64_t> downloads;
  std::optional<std::uint64_t> updated_at;

  static constexpr std::string_view record_name = "CustomAddonPack";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CustomAddonPack;
    // The Omit entries are left out when none or empty, and a missing key reads back as that same
    // value, so nothing is lost on a round trip. A pack with none of them set is written with just
    // its id, name, tagline, flavour and add-ons.
    return std::make_tuple(required<&S::id>("id"), required<&S::name>("name"), defaulted<&S::tagline>("tagline"),
                           required<&S::flavor>("flavor"), required<&S::addons>("addons"),
                           defaulted<&S::server_id, Omit::IfNone>("serverId"),
                           defaulted<&S::author, Omit::IfNone>("author"),
                           defaulted<&S::version, Omit::IfNone>("version"),
                           defaulted<&S::tags, Omit::IfEmpty>("tags"),
                           defaulted<&S::downloads, Omit::IfNone>("downloads"),
                           defaulted<&S::updated_at, Omit::IfNone>("updatedAt"));
  }
};

}  // namespace corvanthe
