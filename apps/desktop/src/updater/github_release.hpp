#pragma once
// The last road of the application update check: the latest release of the program's public
// repository on GitHub, offered for download in the browser.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/record.hpp"

namespace corvanthe {

// The repository whose releases are the program's (a release setting).
inline constexpr std::string_view kReleaseRepository = "merrow/corvanthe";

struct GhAsset {
  std::string name;
  std::string browser_download_url;

  static constexpr std::string_view record_name = "GhAsset";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&GhAsset::name>("name"),
                           required<&GhAsset::browser_download_url>("browser_download_url"));
  }
};

struct GhRelease {
  std::string tag_name;
  std::string html_url;
  std::optional<std::string> body;
  std::vector<GhAsset> assets;

  static constexpr std::string_view record_name = "GhRelease";
  static constexpr auto record_fields() {
    using namespace json;
    using S = GhRelease;
    return std::make_tuple(required<&S::tag_name>("tag_name"), required<&S::html_url>("html_url"),
                           optional<&S::body>("body"), defaulted<&S::assets>("assets"));
  }
};

struct AppUpdateInfo {
  std::string current_version;
  std::string latest_version;
  std::string release_url;
  std::optional<std::string> download_url;
  std::string notes;

  static constexpr std::string_view record_name = "AppUpdateInfo";
  static constexpr auto record_fields() {
    using namespace json;
    using S = AppUpdateInfo;
    return std::make_tuple(required<&S::current_version>("currentVersion"),
                           required<&S::latest_version>("latestVersion"), required<&S::release_url>("releaseUrl"),
                           optional<&S::download_url>("downloadUrl"), required<&S::notes>("notes"));
  }
};

// The first ".deb" asset, else the first ".appimage" one (names compared in lower case).
std::optional<std::string> pick_linux_release_asset(const std::vector<GhAsset>& assets);

// A newer release with a Linux package, compared with `current_version`; null otherwise.
Result<std::optional<AppUpdateInfo>> check_github_app_update(const HttpClient& http, std::string_view github_api,
                                                             std::string_view current_version);

}  // namespace corvanthe
