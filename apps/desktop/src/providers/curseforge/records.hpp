#pragma once
// What the CurseForge API and its public key service answer, read by the record framework:
// unknown keys are skipped, a key given twice is refused, integers must be whole and fit
// their width, and one bad element fails the whole reply.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/addon.hpp"
#include "records/record.hpp"

namespace corvanthe::curseforge {

struct CfLinks {
  std::optional<std::string> website_url;
  std::optional<std::string> source_url;

  static constexpr std::string_view record_name = "CfLinks";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(optional<&CfLinks::website_url>("websiteUrl"),
                           optional<&CfLinks::source_url>("sourceUrl"));
  }
};

struct CfLogo {
  std::optional<std::string> thumbnail_url;

  static constexpr std::string_view record_name = "CfLogo";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(optional<&CfLogo::thumbnail_url>("thumbnailUrl"));
  }
};

struct CfCategory {
  std::string name;

  static constexpr std::string_view record_name = "CfCategory";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&CfCategory::name>("name"));
  }
};

struct CfAuthor {
  std::string name;

  static constexpr std::string_view record_name = "CfAuthor";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&CfAuthor::name>("name"));
  }
};

struct CfModule {
  std::string name;
  std::uint64_t fingerprint = 0;

  static constexpr std::string_view record_name = "CfModule";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&CfModule::name>("name"), required<&CfModule::fingerprint>("fingerprint"));
  }
};

struct CfDependency {
  std::uint32_t mod_id = 0;
  std::uint32_t relation_type = 0;

  static constexpr std::string_view record_name = "CfDependency";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&CfDependency::mod_id>("modId"),
                           required<&CfDependency::relation_type>("relationType"));
  }
};

// One released file of a project.
struct CfFile {
  std::uint32_t id = 0;
  std::uint32_t mod_id = 0;
  std::string display_name;
  std::string file_name;
  std::uint32_t release_type = 0;
  std::optional<std::string> download_url;
  std::string file_date;
  std::vector<std::string> game_versions;
  std::vector<CfModule> modules;
  std::vector<CfDependency> dependencies;

  static constexpr std::string_view record_name = "CfFile";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CfFile;
    return std::make_tuple(required<&S::id>("id"), required<&S::mod_id>("modId"),
                           required<&S::display_name>("displayName"), required<&S::file_name>("fileName"),
                           required<&S::release_type>("releaseType"), optional<&S::download_url>("downloadUrl"),
                           required<&S::file_date>("fileDate"), defaulted<&S::game_versions>("gameVersions"),
                           defaulted<&S::modules>("modules"), defaulted<&S::dependencies>("dependencies"));
  }
};

// One entry of a project's latestFilesIndexes (note `filename`, not `fileName`).
struct CfFileIndex {
  std::string game_version;
  std::uint32_t file_id = 0;
  std::string filename;
  std::uint32_t release_type = 0;
  std::optional<std::uint32_t> game_version_type_id;

  static constexpr std::string_view record_name = "CfFileIndex";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CfFileIndex;
    return std::make_tuple(required<&S::game_version>("gameVersion"), required<&S::file_id>("fileId"),
                           required<&S::filename>("filename"), required<&S::release_type>("releaseType"),
                           optional<&S::game_version_type_id>("gameVersionTypeId"));
  }
};

// One add-on project.
struct CfMod {
  std::uint32_t id = 0;
  std::string name;
  std::string slug;
  std::string summary;
  double download_count = 0;
  std::optional<bool> allow_mod_distribution;
  std::optional<CfLinks> links;
  std::optional<CfLogo> logo;
  std::vector<CfScreenshot> screenshots;
  std::vector<CfCategory> categories;
  std::optional<std::string> date_modified;
  std::vector<CfAuthor> authors;
  std::vector<CfFile> latest_files;
  std::vector<CfFileIndex> latest_files_indexes;

  // Only an explicit false forbids fetching the files from other programs.
  bool forbids_distribution() const { return allow_mod_distribution == false; }

  static constexpr std::string_view record_name = "CfMod";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CfMod;
    return std::make_tuple(
        required<&S::id>("id"), required<&S::name>("name"), required<&S::slug>("slug"),
        defaulted_or_null<&S::summary>("summary"), defaulted_or_null<&S::download_count>("downloadCount"),
        defaulted<&S::allow_mod_distribution>("allowModDistribution"), defaulted<&S::links>("links"),
        defaulted<&S::logo>("logo"), defaulted_or_null<&S::screenshots>("screenshots"),
        defaulted_or_null<&S::categories>("categories"), defaulted<&S::date_modified>("dateModified"),
        defaulted_or_null<&S::authors>("authors"), defaulted_or_null<&S::latest_files>("latestFiles"),
        defaulted_or_null<&S::latest_files_indexes>("latestFilesIndexes"));
  }
};

// Where a search reply's page lies in the whole result list.
struct CfPagination {
  std::uint64_t index = 0;
  std::uint64_t page_size = 0;
  std::uint64_t result_count = 0;
  std::uint64_t total_count = 0;

  static constexpr std::string_view record_name = "CfPagination";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CfPagination;
    return std::make_tuple(defaulted<&S::index>("index"), defaulted<&S::page_size>("pageSize"),
                           defaulted<&S::result_count>("resultCount"), defaulted<&S::total_count>("totalCount"));
  }
};

// The reply of "/mods/search": one page of projects and, beside the envelope's data, where
// the page lies.
struct CfSearchReply {
  std::vector<CfMod> data;
  std::optional<CfPagination> pagination;

  static constexpr std::string_view record_name = "CfSearchReply";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CfSearchReply;
    return std::make_tuple(required<&S::data>("data"), defaulted<&S::pagination>("pagination"));
  }
};

struct CfFingerprintMatch {
  std::uint32_t id = 0;
  CfFile file;
  std::vector<CfFile> latest_files;

  static constexpr std::string_view record_name = "CfFingerprintMatch";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CfFingerprintMatch;
    return std::make_tuple(required<&S::id>("id"), required<&S::file>("file"),
                           defaulted<&S::latest_files>("latestFiles"));
  }
};

struct CfFingerprintResult {
  std::vector<CfFingerprintMatch> exact_matches;
  std::vector<CfFingerprintMatch> partial_matches;

  static constexpr std::string_view record_name = "CfFingerprintResult";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CfFingerprintResult;
    return std::make_tuple(defaulted<&S::exact_matches>("exactMatches"),
                           defaulted<&S::partial_matches>("partialMatches"));
  }
};

struct CfVersionType {
  std::uint32_t id = 0;
  std::string slug;
  std::string name;

  static constexpr std::string_view record_name = "CfVersionType";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&CfVersionType::id>("id"), required<&CfVersionType::slug>("slug"),
                           required<&CfVersionType::name>("name"));
  }
};

// The public key service's reply; it has no envelope.
struct ProxiedKeyResponse {
  std::optional<std::string> token;

  static constexpr std::string_view record_name = "ProxiedKeyResponse";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(optional<&ProxiedKeyResponse::token>("token"));
  }
};

// The envelope of every CurseForge answer.
template <class T>
struct ApiResponse {
  T data{};

  static constexpr std::string_view record_name = "ApiResponse";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&ApiResponse::data>("data"));
  }
};

// The payload of a reply body read whole; the reader's own words never reach the user.
template <class T>
Result<T> read_payload(std::string_view body) {
  auto envelope = json::from_text<ApiResponse<T>>(body);
  if (!envelope) return fail(std::move(envelope.error()));
  return std::move(envelope->data);
}

}  // namespace corvanthe::curseforge
