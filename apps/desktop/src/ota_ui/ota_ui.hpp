#pragma once
// Interface bundles delivered over the air: the published manifest on the download host, the
// zip that holds one script module and one style sheet, its SHA-256 check, the unpacking into
// the data folder and the activation that the boot module mounts at the next page load. Also
// the version comparison that the update checks share.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

// The built-in interface's version (the program's own) and the command surface it serves.
#ifdef CORVANTHE_APP_VERSION
inline constexpr std::string_view kBuiltinUiVersion = CORVANTHE_APP_VERSION;
#else
inline constexpr std::string_view kBuiltinUiVersion = "0.107.5";
#endif
inline constexpr std::uint32_t kBackendApiVersion = 32;
inline constexpr std::string_view kOtaManifestPath = "/latest/download/ui-manifest.json";

struct OtaUiManifest {
  std::string ui_version;
  std::uint32_t backend_api_version = 0;
  std::string sha256;
  std::string bundle_url;
  std::string notes;

  static constexpr std::string_view record_name = "OtaUiManifest";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OtaUiManifest;
    return std::make_tuple(required<&S::ui_version>("uiVersion"), required<&S::backend_api_version>("backendApiVersion"),
                           required<&S::sha256>("sha256"), required<&S::bundle_url>("bundleUrl"),
                           defaulted<&S::notes>("notes"));
  }
};

// The active bundle as the boot module mounts it.
struct OtaUiBundle {
  std::string version;
  std::string js;
  std::string css;

  static constexpr std::string_view record_name = "OtaUiBundle";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OtaUiBundle;
    return std::make_tuple(required<&S::version>("version"), required<&S::js>("js"), required<&S::css>("css"));
  }
};

// A newer published bundle.
struct OtaUiUpdate {
  std::string version;
  std::string notes;
  std::uint32_t backend_api_version = 0;

  static constexpr std::string_view record_name = "OtaUiUpdate";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OtaUiUpdate;
    return std::make_tuple(required<&S::version>("version"), required<&S::notes>("notes"),
                           required<&S::backend_api_version>("backendApiVersion"));
  }
};

// ---- versions ---------------------------------------------------------------------------

using VersionTriplet = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

// (major, minor, patch): trimmed; every leading "v", then every leading "V", removed; only
// the text before the first "-"; minor and patch default to 0, parts after the third are
// ignored; each part a decimal number that fits in 64 bits (a leading "+" allowed).
std::optional<VersionTriplet> parse_version_triplet(std::string_view text);

// Both parse and the candidate is greater.
bool is_newer_version(std::string_view current, std::string_view candidate);

// ---- folders ----------------------------------------------------------------------------

// The XDG data directory (XDG_DATA_HOME when absolute, else ~/.local/share, else ".") joined
// with "Corvanthe/ota-ui".
fs::path ota_root_dir(const DirectoryEnvironment& env = DirectoryEnvironment::current());
fs::path ota_current_dir(const fs::path& root);

// ---- the active bundle ------------------------------------------------------------------

// The active bundle's version when its manifest reads and is usable, else the built-in one.
// Reads only.
std::string active_ui_version(const fs::path& root);
// The active bundle; an unusable one (other API version, not newer) is removed.
std::optional<OtaUiBundle> load_active_ota_bundle(const fs::path& root);
Status clear_ota_bundle(const fs::path& root);

// ---- the download host ------------------------------------------------------------------

// Whether an address may deliver code that the program runs: https, or http to loopback.
bool is_trusted_download_url(std::string_view url);

// An interface bundle unpacks to at most this much (its script and style together).
inline constexpr std::uint64_t kMaxBundleUnpackedBytes = std::uint64_t{64} << 20;  // 64 MiB
inline constexpr std::string_view kBundleTooLarge = "The interface bundle unpacks to more than 64 MiB; it was not installed.";

// The published manifest; nullopt when none is published (404).
Result<std::optional<OtaUiManifest>> fetch_ota_manifest(const HttpClient& http, std::string_view download_host,
                                                        std::uint64_t now_seconds);
Result<std::optional<OtaUiUpdate>> check_ota_ui_update(const HttpClient& http, std::string_view download_host,
                                                       const fs::path& root, std::uint64_t now_seconds);
// Runs a piece of file work where the caller wants it (the blocking pool); inline by default.
using FileWork = std::function<Status(const std::function<Status()>&)>;

// Downloads, checks, unpacks and activates the published bundle; answers its version. The
// unpacking and the activation run through `file_work`.
Result<std::string> install_ota_ui_update(const HttpClient& http, std::string_view download_host,
                                          const fs::path& root, std::uint64_t now_seconds,
                                          const FileWork& file_work = {});

// Writes the archive's `ui-bundle.js` and `ui-bundle.css` (found by the last part of each
// entry's name) into `folder`; fails when there is no script.
Status extract_ota_bundle(std::string_view bytes, const fs::path& folder);

// Puts `staging` in place of the active bundle. The active one is moved aside first and
// comes back when the swap fails, so a failure never leaves the program without it.
Status activate_ota_bundle(const fs::path& root, const fs::path& staging);

}  // namespace corvanthe
