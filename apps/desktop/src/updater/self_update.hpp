#pragma once
// The program's own signed update: the manifest `latest.json` on the download host names the
// newest version and, for this platform, the package and its minisign signature. The package
// is checked against the release key built into the program and replaces the AppImage the
// program runs from. A program that does not run from an AppImage is not updated this way.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/record.hpp"
#include "store/keys.hpp"

namespace corvanthe {

inline constexpr std::string_view kUpdaterManifestPath = "/latest/download/latest.json";
inline constexpr std::string_view kUpdaterTarget = "linux-x86_64";
// The event that carries the download's progress to the interface.
inline constexpr std::string_view kUpdaterProgressEvent = "updater://progress";

// The release key (a minisign public key, base64-encoded), set when the program is built.
// Test runs (CORVANTHE_TEST_MODE=1) may name another in CORVANTHE_TEST_UPDATER_KEY, so that
// a test signs its own packages; no other run reads that variable.
std::string updater_public_key(const EnvLookup& env = process_env);

struct UpdaterPlatform {
  std::string url;
  std::string signature;

  static constexpr std::string_view record_name = "UpdaterPlatform";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&UpdaterPlatform::url>("url"), required<&UpdaterPlatform::signature>("signature"));
  }
};

struct UpdaterManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::map<std::string, UpdaterPlatform> platforms;

  static constexpr std::string_view record_name = "UpdaterManifest";
  static constexpr auto record_fields() {
    using namespace json;
    using S = UpdaterManifest;
    return std::make_tuple(required<&S::version>("version"), defaulted<&S::notes>("notes"),
                           defaulted<&S::pub_date>("pub_date"), required<&S::platforms>("platforms"));
  }
};

// An update found by the check, as the interface sees it (url and signature stay inside).
struct SelfUpdate {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;

  bool operator==(const SelfUpdate&) const = default;

  static constexpr std::string_view record_name = "SelfUpdate";
  static constexpr auto record_fields() {
    using namespace json;
    using S = SelfUpdate;
    return std::make_tuple(required<&S::version>("version"), required<&S::current_version>("currentVersion"),
                           required<&S::notes>("notes"), required<&S::date>("date"));
  }
};

// The AppImage this program runs from: `$APPIMAGE` when it names an existing regular file by
// an absolute path.
std::optional<std::filesystem::path> running_appimage(const std::optional<std::string>& appimage_env);

// A newer version for this platform; nullopt when there is none, no manifest (404), or no
// AppImage to replace.
Result<std::optional<SelfUpdate>> check_self_update(const HttpClient& http, std::string_view download_host,
                                                    std::string_view current_version,
                                                    const std::optional<std::filesystem::path>& appimage);

// Download progress: the first call carries the total (0 when unknown) and 0 bytes; then
// each piece's length.
struct UpdateProgress {
  std::function<void(std::optional<std::uint64_t> total)> started;
  std::function<void(std::uint64_t chunk)> chunk;
  std::function<void()> finished;
};

// Downloads the package, checks its signature with `public_key` and writes it over
// `appimage` (mode 0755) through the atomic writer. Nothing changes when any step fails.
Status install_self_update(const HttpClient& http, const SelfUpdate& update, std::string_view public_key,
                           const std::filesystem::path& appimage, const UpdateProgress& progress = {});

}  // namespace corvanthe
