#include "ota_ui/ota_ui.hpp"

#include <unistd.h>
#include <zip.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/digest.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/text.hpp"

namespace corvanthe {

// ---- versions ---------------------------------------------------------------------------

namespace {

std::optional<std::uint64_t> version_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<VersionTriplet> parse_version_triplet(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  while (!text.empty() && text.front() == 'V') text.remove_prefix(1);
  if (auto dash = text.find('-'); dash != std::string_view::npos) text = text.substr(0, dash);
  std::uint64_t parts[3] = {0, 0, 0};
  for (int index = 0; index < 3; ++index) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    auto value = version_part(part);
    if (!value) return std::nullopt;
    parts[index] = *value;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return VersionTriplet{parts[0], parts[1], parts[2]};
}

bool is_newer_version(std::string_view current, std::string_view candidate) {
  auto a = parse_version_triplet(current);
  auto b = parse_version_triplet(candidate);
  return a && b && *b > *a;
}

// ---- folders ----------------------------------------------------------------------------

fs::path ota_root_dir(const DirectoryEnvironment& env) {
  fs::path data;
  if (env.xdg_data_home && fs::path(*env.xdg_data_home).is_absolute()) {
    data = *env.xdg_data_home;
  } else if (env.home && !env.home->empty()) {
    data = fs::path(*env.home) / ".local" / "share";
  } else if (env.passwd_home && !env.passwd_home->empty()) {
    data = fs::path(*env.passwd_home) / ".local" / "share";
  } else {
    data = ".";
  }
  return data / "Corvanthe" / "ota-ui";
}

fs::path ota_current_dir(const fs::path& root) { return root / "current"; }

// ---- the active bundle ------------------------------------------------------------------

namespace {

std::optional<OtaUiManifest> read_installed_manifest(const fs::path& root) {
  auto text = files::read_file(ota_current_dir(root) / "manifest.json");
  if (!text) return std::nullopt;
  auto manifest = json::from_text<OtaUiManifest>(*text);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

bool usable(const OtaUiManifest& manifest) {
  return manifest.backend_api_version == kBackendApiVersion && is_newer_version(kBuiltinUiVersion, manifest.ui_version);
}

}  // namespace

std::string active_ui_version(const fs::path& root) {
  auto manifest = read_installed_manifest(root);
  if (manifest && usable(*manifest)) return manifest->ui_version;
  return std::string(kBuiltinUiVersion);
}

std::optional<OtaUiBundle> load_active_ota_bundle(const fs::path& root) {
  auto manifest = read_installed_manifest(root);
  if (!manifest) return std::nullopt;
  if (!usable(*manifest)) {
    std::error_code ignored;
    fs::remove_all(ota_current_dir(root), ignored);
    return std::nullopt;
  }
  auto js = files::read_file(ota_current_dir(root) / "ui-bundle.js", kMaxBundleUnpackedBytes);
  if (!js) return std::nullopt;
  auto css = files::read_file(ota_current_dir(root) / "ui-bundle.css", kMaxBundleUnpackedBytes);
  return OtaUiBundle{manifest->ui_version, std::move(*js), css ? std::move(*css) : std::string()};
}

Status clear_ota_bundle(const fs::path& root) {
  std::error_code error;
  const fs::path current = ota_current_dir(root);
  if (!fs::exists(fs::symlink_status(current, error))) return {};
  fs::remove_all(current, error);
  if (error) return fail(format("Failed to clear OTA UI: {}", error.message()));
  // The built-in interface stays the one after a power cut.
  (void)files::sync_folder(root);
  return {};
}

// ---- the download host ------------------------------------------------------------------

bool is_trusted_download_url(std::string_view url) {
  auto parts = parse_url(url);
  if (!parts || parts->host.empty()) return false;
  return parts->scheme == "https" || (parts->scheme == "http" && is_loopback_host(parts->host));
}

Result<std::optional<OtaUiManifest>> fetch_ota_manifest(const HttpClient& http, std::string_view download_host,
                                                        std::uint64_t now_seconds) {
  constexpr std::string_view kNoAnswer = "Could not check for app updates right now.";
  Request request = Request::get(format("{}{}?t={}", download_host, kOtaManifestPath, now_seconds));
  if (!is_trusted_download_url(request.url)) return fail(std::string(kNoAnswer));
  request.user_agent = "Corvanthe";
  request.headers.add("Accept", "application/json");
  request.headers.add("Cache-Control", "no-cache");
  auto response = http.send(request);
  if (!response || !is_trusted_download_url(response->final_url.empty() ? request.url : response->final_url)) {
    return fail(std::string(kNoAnswer));
  }
  if (response->status == 404) return std::optional<OtaUiManifest>{};
  if (!response->ok()) return fail("Update server is temporarily unavailable.");
  auto manifest = json::from_text<OtaUiManifest>(response->body);
  if (!manifest) return fail("Received an invalid update manifest.");
  return std::optional<OtaUiManifest>(std::move(*manifest));
}

Result<std::optional<OtaUiUpdate>> check_ota_ui_update(const HttpClient& http, std::string_view download_host,
                                                       const fs::path& root, std::uint64_t now_seconds) {
  auto manifest = fetch_ota_manifest(http, download_host, now_seconds);
  if (!manifest) return fail(std::move(manifest.error()));
  if (!*manifest || (*manifest)->backend_api_version != kBackendApiVersion) return std::optional<OtaUiUpdate>{};
  const OtaUiManifest& m = **manifest;
  if (!is_newer_version(active_ui_version(root), m.ui_version)) return std::optional<OtaUiUpdate>{};
  return std::optional<OtaUiUpdate>(OtaUiUpdate{m.ui_version, m.notes, m.backend_api_version});
}

namespace {

// The bundle's bytes. A failure after the first byte arrived is an interrupted download.
Result<std::string> download_bundle(const HttpClient& http, const std::string& url) {
  if (!is_trusted_download_url(url)) {
    return fail("The update package must come over a secure connection.");
  }
  Request request = Request::get(url);
  request.user_agent = "Corvanthe";
  request.headers.add("Cache-Control", "no-cache");
  std::string body;
  bool received = false;
  request.secure_redirects_only = true;
  request.on_chunk = [&](std::string_view chunk) {
    received = true;
    body.append(chunk);
    return true;
  };
  auto response = http.send(request);
  if (!response) {
    return fail(received ? "Interrupted while downloading the update package."
                         : "Could not download the update package. Check your internet connection.");
  }
  if (!is_trusted_download_url(response->final_url.empty() ? url : response->final_url)) {
    return fail("The update package must come over a secure connection.");
  }
  if (!response->ok()) return fail("Update download is temporarily unavailable.");
  return body;
}

}  // namespace

Result<std::string> install_ota_ui_update(const HttpClient& http, std::string_view download_host,
                                          const fs::path& root, std::uint64_t now_seconds,
                                          const FileWork& file_work) {
  auto fetched = fetch_ota_manifest(http, download_host, now_seconds);
  if (!fetched) return fail(std::move(fetched.error()));
  if (!*fetched) return fail("No OTA UI manifest published yet");
  const OtaUiManifest manifest = std::move(**fetched);
  if (manifest.backend_api_version != kBackendApiVersion) {
    return fail("A full Corvanthe app update is required for this version.");
  }

  const std::string url = format("{}{}t={}", manifest.bundle_url,
                                 manifest.bundle_url.find('?') != std::string::npos ? "&" : "?", now_seconds);
  auto body = download_bundle(http, url);
  if (!body) return fail(std::move(body.error()));

  const std::string expected(trim(manifest.sha256));
  const std::string actual = sha256_hex(*body);
  if (expected.size() != actual.size() || !iequals_ascii(expected, actual)) {
    return fail("Downloaded update failed integrity check. Please try again.");
  }

  auto unpack = [&]() -> Status {
    std::error_code error;
    fs::create_directories(root, error);
    if (error) return fail(format("Failed to create ota-ui dir: {}", error.message()));
    const fs::path staging = root / format("staging-{}", static_cast<long>(::getpid()));
    if (fs::exists(fs::symlink_status(staging, error))) fs::remove_all(staging, error);
    error.clear();
    fs::create_directory(staging, error);
    if (error) return fail(format("Failed to create staging dir: {}", error.message()));
    // The staging folder never outlives a failed installation.
    auto unpacked = [&]() -> Status {
      if (auto extracted = extract_ota_bundle(*body, staging); !extracted) return extracted;
      if (auto written = files::write_atomic(staging / "manifest.json", json::to_pretty(manifest)); !written) {
        return fail(format("Failed to write manifest.json: {}", written.error()));
      }
      return activate_ota_bundle(root, staging);
    }();
    if (!unpacked) {
      std::error_code ignored;
      fs::remove_all(staging, ignored);
    }
    return unpacked;
  };
  // Installations share the staging folder: one at a time.
  static std::mutex installing;
  std::lock_guard lock(installing);
  if (auto done = file_work ? file_work(unpack) : unpack(); !done) return fail(std::move(done.error()));
  return manifest.ui_version;
}

Status activate_ota_bundle(const fs::path& root, const fs::path& staging) {
  const fs::path current = ota_current_dir(root);
  const fs::path aside = root / format("previous-{}", static_cast<long>(::getpid()));
  std::error_code error;
  fs::remove_all(aside, error);
  error.clear();
  const bool had_current = fs::exists(fs::symlink_status(current, error));
  if (had_current) {
    fs::rename(current, aside, error);
    if (error) return fail(format("Failed to activate OTA UI bundle: {}", error.message()));
  }
  fs::rename(staging, current, error);
  if (error) {
    std::string why = error.message();
    if (had_current) {
      std::error_code restore;
      fs::rename(aside, current, restore);
    }
    return fail(format("Failed to activate OTA UI bundle: {}", why));
  }
  if (had_current) fs::remove_all(aside, error);
  return {};
}

// ---- archives ---------------------------------------------------------------------------

namespace {

struct ZipArchive {
  zip_t* archive = nullptr;
  ~ZipArchive() {
    if (archive) zip_discard(archive);
  }
};

}  // namespace

Status extract_ota_bundle(std::string_view bytes, const fs::path& folder) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(format("Invalid OTA UI zip: {}", why));
  }
  ZipArchive zip;
  zip.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!zip.archive) {
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return fail(format("Invalid OTA UI zip: {}", why));
  }
  zip_error_fini(&error);

  bool wrote_script = false;
  const zip_int64_t entries = zip_get_num_entries(zip.archive, 0);
  const auto is_bundle_file = [](std::string_view name) {
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return name == "ui-bundle.js" || name == "ui-bundle.css";
  };
  // What the bundle declares it unpacks to is checked before anything is written; the
  // reads below hold it to the same bound whatever it declared.
  std::uint64_t declared = 0;
  for (zip_int64_t index = 0; index < entries; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !stat.name) continue;
    if (is_bundle_file(stat.name) && (stat.valid & ZIP_STAT_SIZE)) declared += stat.size;
  }
  if (declared > kMaxBundleUnpackedBytes) return fail(std::string(kBundleTooLarge));
  std::uint64_t unpacked = 0;
  for (zip_int64_t index = 0; index < entries; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !stat.name) {
      return fail(format("Failed to read zip entry: {}", zip_strerror(zip.archive)));
    }
    std::string_view name = stat.name;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name != "ui-bundle.js" && name != "ui-bundle.css") continue;
    const std::string file(name);

    zip_file_t* entry = zip_fopen_index(zip.archive, static_cast<zip_uint64_t>(index), 0);
    if (!entry) return fail(format("Failed to extract {}: {}", file, zip_strerror(zip.archive)));
    std::string content;
    char buffer[64 * 1024];
    zip_int64_t got = 0;
    while ((got = zip_fread(entry, buffer, sizeof buffer)) > 0) {
      unpacked += static_cast<std::uint64_t>(got);
      if (unpacked > kMaxBundleUnpackedBytes) {
        zip_fclose(entry);
        return fail(std::string(kBundleTooLarge));
      }
      content.append(buffer, static_cast<std::size_t>(got));
    }
    if (got < 0) {
      std::string why = zip_file_strerror(entry);
      zip_fclose(entry);
      return fail(format("Failed to extract {}: {}", file, why));
    }
    zip_fclose(entry);

    if (auto written = files::write_atomic(folder / file, content); !written) {
      return fail(format("Failed to write {}: {}", file, written.error()));
    }
    if (file == "ui-bundle.js") wrote_script = true;
  }
  if (!wrote_script) return fail("OTA UI bundle zip is missing ui-bundle.js");
  return {};
}


}  // namespace corvanthe
