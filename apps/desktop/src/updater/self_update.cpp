/*
 * Looks for a newer package on the download host and installs it over the AppImage. The check
 * reads the JSON manifest, compares versions and copies this platform's url and signature into a
 * SelfUpdate; the install downloads that url into memory, verifies the bytes and only then writes
 * them. The two steps share no state, so the caller carries the SelfUpdate and the AppImage path
 * from one to the other. A failure comes back as a message, whereas having nothing to update is a
 * successful empty optional.
 */
#include "updater/self_update.hpp"

#include <system_error>

#include "common/files.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "ota_ui/ota_ui.hpp"
#include "updater/minisign.hpp"

#ifndef CORVANTHE_UPDATER_PUBLIC_KEY
#define CORVANTHE_UPDATER_PUBLIC_KEY ""
#endif

namespace corvanthe {

namespace fs = std::filesystem;

std::string updater_public_key(const EnvLookup& env) {
  // The value must be exactly "1": an unset variable, or one such as "true", leaves the built-in
  // key in force. An empty test key falls through to it as well.
  if (env("CORVANTHE_TEST_MODE") == std::optional<std::string>("1")) {
    if (auto key = env("CORVANTHE_TEST_UPDATER_KEY"); key && !key->empty()) return *key;
  }
  return CORVANTHE_UPDATER_PUBLIC_KEY;
}

std::optional<fs::path> running_appimage(const std::optional<std::string>& appimage_env) {
  if (!appimage_env || appimage_env->empty() || !fs::path(*appimage_env).is_absolute()) return std::nullopt;
  auto path = paths::checked_absolute(*appimage_env);
  if (!path) return std::nullopt;
  std::error_code error;
  // The error_code overload gives false instead of throwing when the file is gone or cannot be
  // examined.
  if (!fs::is_regular_file(*path, error)) return std::nullopt;
  return *path;
}

Result<std::optional<SelfUpdate>> check_self_update(const HttpClient& http, std::string_view download_host,
                                                    std::string_view current_version,
                                                    const std::optional<fs::path>& appimage) {
  if (!appimage) return std::optional<SelfUpdate>{};
  constexpr std::string_view kNoAnswer = "Could not check for app updates right now.";
  Request request = Request::get(format("{}{}", download_host, kUpdaterManifestPath));
  // The address is checked before sending and again on the address that finally answered, since a
  // redirect may lead elsewhere. An empty final_url stands for the requested one.
  if (!is_trusted_download_url(request.url)) return fail(std::string(kNoAnswer));
  request.user_agent = format("Corvanthe/{}", current_version);
  request.headers.add("Accept", "application/json");
  auto response = http.send(request);
  if (!response || !is_trusted_download_url(response->final_url.empty() ? request.url : response->final_url)) {
    return fail(std::string(kNoAnswer));
  }
  // A 404 must be handled before the ok() test, which would report it as an outage.
  if (response->status == 404) return std::optional<SelfUpdate>{};
  if (!response->ok()) return fail("Update server is temporarily unavailable.");
  auto manifest = json::from_text<UpdaterManifest>(response->body);
  if (!manifest) return fail("Received an invalid update manifest.");
  if (!is_newer_version(current_version, manifest->version)) return std::optional<SelfUpdate>{};
  auto platform = manifest->platforms.find(std::string(kUpdaterTarget));
  // A newer version without a package for this target counts as no update.
  if (platform == manifest->platforms.end()) return std::optional<SelfUpdate>{};
  return std::optional<SelfUpdate>(SelfUpdate{manifest->version, std::string(current_version), manifest->notes,
                                              manifest->pub_date, platform->second.url, platform->second.signature});
}

Status install_self_update(const HttpClient& http, const SelfUpdate& update, std::string_view public_key,
                           const fs::path& appimage, const UpdateProgress& progress) {
  // Parsing the key first makes an unusable key fail before anything is downloaded.
  auto key = minisign::parse_public_key(public_key);
  if (!key) return fail(std::move(key.error()));
  if (!is_trusted_download_url(update.url)) return fail("The update package must come over a secure connection.");

  Request request = Request::get(update.url);
  request.user_agent = "Corvanthe";
  request.secure_redirects_only = true;
  std::string body;
  bool started = false;
  std::uint64_t reported = 0;
  request.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  // Reported from the progress callback, which knows the total: once the body has begun
  // (or its length is known), then the bytes that arrived since the last call.
  request.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    if (!started && (received > 0 || total)) {
      started = true;
      if (progress.started) progress.started(total);
    }
    if (started && received > reported) {
      // The transport reports running totals, the caller gets differences: totals of 1000, 1000
      // and 2500 give pieces of 1000 and 1500.
      if (progress.chunk) progress.chunk(received - reported);
      reported = received;
    }
    return true;
  };
  auto response = http.send(request);
  if (!response) return fail("Could not download the update package. Check your internet connection.");
  if (!is_trusted_download_url(response->final_url.empty() ? update.url : response->final_url)) {
    return fail("The update package must come over a secure connection.");
  }
  if (!response->ok()) return fail("Update download is temporarily unavailable.");
  // This marks the end of the download, not of the install; verification or writing can still fail
  // after it.
  if (progress.finished) progress.finished();

  // Verification has to precede the write, or unverified bytes would replace the program.
  if (auto verified = minisign::verify(body, update.signature, *key); !verified) return verified;
  if (auto written = files::write_atomic(appimage, body, 0755); !written) {
    return fail(format("Could not replace {}: {}", appimage.string(), written.error()));
  }
  return {};
}

}  // namespace corvanthe
