/*
 * Asks GitHub for the latest release and turns it into an update offer when it is newer and has a
 * Linux package. Failures carry a sentence for the user, while "nothing to offer" is a success
 * holding an empty optional, so callers must tell the two apart.
 */
#include "updater/github_release.hpp"

#include "common/format.hpp"
#include "common/text.hpp"
#include "ota_ui/ota_ui.hpp"

namespace corvanthe {

std::optional<std::string> pick_linux_release_asset(const std::vector<GhAsset>& assets) {
  // The suffix loop is the outer one, so a `.deb` wins even when an `.AppImage` is listed before
  // it.
  for (std::string_view suffix : {".deb", ".appimage"}) {
    for (const auto& asset : assets) {
      if (ascii_lower(asset.name).ends_with(suffix)) return asset.browser_download_url;
    }
  }
  return std::nullopt;
}

Result<std::optional<AppUpdateInfo>> check_github_app_update(const HttpClient& http, std::string_view github_api,
                                                             std::string_view current_version) {
  constexpr std::string_view kNoAnswer = "Could not check for app updates right now.";
  Request request = Request::get(format("{}/repos/{}/releases/latest", github_api, kReleaseRepository));
  request.user_agent = format("Corvanthe/{}", current_version);
  request.headers.add("Accept", "application/vnd.github+json");
  auto response = http.send(request);
  if (!response) return fail(std::string(kNoAnswer));
  // GitHub may answer either status when its rate limit is hit, so both get the advice to wait.
  if (response->status == 403 || response->status == 429) {
    return fail("GitHub rate limit reached. Please wait a minute and try again.");
  }
  if (!response->ok()) return fail(std::string(kNoAnswer));
  auto release = json::from_text<GhRelease>(response->body);
  if (!release) return fail("Received an unexpected update response from GitHub.");

  // `v1.4.0` becomes `1.4.0` before the comparison. `tag` is only a view into the release, hence
  // the copy in `latest`.
  std::string_view tag = trim(release->tag_name);
  while (!tag.empty() && tag.front() == 'v') tag.remove_prefix(1);
  while (!tag.empty() && tag.front() == 'V') tag.remove_prefix(1);
  const std::string latest(tag);
  if (!is_newer_version(current_version, latest)) return std::optional<AppUpdateInfo>{};
  auto package = pick_linux_release_asset(release->assets);
  if (!package) return std::optional<AppUpdateInfo>{};
  return std::optional<AppUpdateInfo>(AppUpdateInfo{std::string(current_version), latest, release->html_url,
                                                    std::move(package), release->body.value_or("")});
}

}  // namespace corvanthe
