/*
 * Finds the build of a repository's latest GitHub release that suits a client flavour, and shapes
 * it into a details record or release notes. fetch_github_latest_release makes the requests;
 * packager_choice picks from a "release.json" asset when there is one, and zip_by_name decides by
 * file name otherwise. An empty choice means that the next rule is tried, whereas a failure ends
 * the lookup with its message. Nothing is cached here, so the details and changelog functions each
 * run the whole lookup again.
 */
#include "providers/github_catalog/release.hpp"

#include <algorithm>
#include <array>

#include "common/format.hpp"
#include "common/text.hpp"

namespace corvanthe {

namespace {

constexpr std::string_view kUserAgent = "Corvanthe/0.1";

// One metadata record with one of the names is enough, ASCII case ignored. An entry without
// metadata matches no flavour.
bool names_flavor(const PackagerReleaseEntry& entry, const std::vector<std::string_view>& names) {
  for (const auto& meta : entry.metadata) {
    for (auto name : names) {
      if (iequals_ascii(meta.flavor, name)) return true;
    }
  }
  return false;
}

std::string not_found(std::string_view repo) { return format("No published releases found on GitHub for '{}'.", repo); }

}  // namespace

// The order inside a list has no weight, because packager_choice tests an entry against the whole
// list and takes the first entry that fits. "classic" stands in three lists, so an entry marked
// only "classic" serves Classic, Classic Era and Classic Anniversary. The lists are function
// statics, so the returned reference stays valid after the call.
const std::vector<std::string_view>& packager_flavor_names(Flavor flavor) {
  static const std::vector<std::string_view> retail = {"mainline", "retail"};
  static const std::vector<std::string_view> classic = {"mists", "cata", "wrath", "classic"};
  static const std::vector<std::string_view> era = {"classic", "vanilla"};
  static const std::vector<std::string_view> anniversary = {"tbc", "bcc", "classic"};
  static const std::vector<std::string_view> forever = {"forever"};
  switch (flavor) {
    case Flavor::Classic:
    case Flavor::ClassicPtr:
      return classic;
    case Flavor::ClassicEra:
      return era;
    case Flavor::ClassicAnniversary:
      return anniversary;
    case Flavor::Forever:
      return forever;
    case Flavor::Retail:
    case Flavor::RetailPtr:
    case Flavor::RetailBeta:
    case Flavor::Unknown:
      break;
  }
  return retail;
}

std::string release_summary(const std::optional<std::string>& body) {
  if (!body || body->empty()) return "GitHub Release";
  std::string_view line(*body);
  // Without a line break, find gives npos and substr keeps the whole text. "Fixes\r\nMore" becomes
  // "Fixes\r" here and "Fixes" once the carriage return is dropped.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

Result<std::optional<GhAsset>> packager_choice(const PackagerReleaseJson& description,
                                               const std::vector<GhAsset>& assets, std::string_view repo,
                                               Flavor flavor) {
  const auto& entries = description.releases;
  // An empty choice, not a failure: the caller goes on to zip_by_name.
  if (entries.empty()) return std::optional<GhAsset>{};
  const auto& names = packager_flavor_names(flavor);

  // The first pass wants the flavour with libraries included; only when it finds nothing does the
  // second accept a "nolib" build. With a nolib "mainline" entry listed before a full "mainline"
  // entry, retail gets the full one.
  const PackagerReleaseEntry* chosen = nullptr;
  for (const auto& entry : entries) {
    if (!entry.nolib && names_flavor(entry, names)) {
      chosen = &entry;
      break;
    }
  }
  if (!chosen) {
    for (const auto& entry : entries) {
      if (names_flavor(entry, names)) {
        chosen = &entry;
        break;
      }
    }
  }
  if (!chosen) {
    // Metadata on any entry shows that the description tells flavours apart, so a miss is a real
    // absence. Failing here keeps the name rule from picking a build meant for another client.
    const bool any_metadata =
        std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return !entry.metadata.empty(); });
    if (any_metadata) {
      return fail(format("'{}' does not include a build for {} in its latest release.", repo,
                         flavor_display_name(flavor)));
    }
    // No entry names a flavour, so the first one with libraries is taken, else the first of all.
    // front() is valid because an empty list has already returned above.
    auto with_libs = std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return !entry.nolib; });
    chosen = with_libs != entries.end() ? &*with_libs : &entries.front();
  }

  // The file name must equal the asset name exactly, case included. If no asset bears it, the
  // choice is empty and the name rule applies.
  auto asset = std::find_if(assets.begin(), assets.end(), [&](const GhAsset& a) { return a.name == chosen->filename; });
  if (asset == assets.end()) return std::optional<GhAsset>{};
  return std::optional<GhAsset>(*asset);
}

// The name is compared in lower case, so "Addon-NoLib.ZIP" counts as a nolib zip. From
// "A-nolib.zip" and "A.zip" the second is returned at once; "A-nolib.zip" alone is returned after
// the loop as the fallback.
std::optional<GhAsset> zip_by_name(const std::vector<GhAsset>& assets) {
  const GhAsset* any_zip = nullptr;
  for (const auto& asset : assets) {
    const std::string name = ascii_lower(asset.name);
    if (!name.ends_with(".zip")) continue;
    if (name.find("nolib") == std::string::npos) return asset;
    if (!any_zip) any_zip = &asset;
  }
  if (any_zip) return *any_zip;
  return std::nullopt;
}

Result<GithubLatestBuild> fetch_github_latest_release(const GithubService& github, std::string_view repo,
                                                      Flavor flavor) {
  // Repository texts also come from share codes and other users' packs: only a plain
  // owner/name pair goes into the request path.
  if (!is_requestable_repo(repo)) return fail(not_found(repo));

  Request request = Request::get(join_url(github.api, format("/repos/{}/releases/latest", repo)));
  request.user_agent = std::string(kUserAgent);
  request.headers.set("Accept", "application/vnd.github+json");
  auto reply = github.http.send(request);
  if (!reply) return fail("Could not reach GitHub right now.");
  // Tested before the general status check, which would otherwise report a rate limit as a missing
  // release.
  if (reply->status == 403 || reply->status == 429) {
    return fail("GitHub rate limit reached. Please wait a minute and try again.");
  }
  if (!reply->ok()) return fail(not_found(repo));
  auto release = json::from_text<GhRelease>(reply->body);
  if (!release) return fail("Received an invalid release response from GitHub.");

  std::optional<GhAsset> chosen;
  auto description = std::find_if(release->assets.begin(), release->assets.end(),
                                  [](const GhAsset& asset) { return asset.name == "release.json"; });
  // The description is optional: if it can't be fetched or parsed, `chosen` stays empty and the
  // name rule decides. Only packager_choice's own failure ends the lookup here.
  if (description != release->assets.end()) {
    Request fetch = Request::get(description->browser_download_url);
    fetch.user_agent = std::string(kUserAgent);
    auto file = github.http.send(fetch);
    if (file) {
      if (auto parsed = json::from_text<PackagerReleaseJson>(file->body)) {
        auto choice = packager_choice(*parsed, release->assets, repo, flavor);
        if (!choice) return fail(std::move(choice.error()));
        chosen = std::move(*choice);
      }
    }
  }
  if (!chosen) chosen = zip_by_name(release->assets);
  if (!chosen) return fail(format("No downloadable addon .zip was found in the latest release of '{}'.", repo));

  return GithubLatestBuild{std::string(repo), release->tag_name, chosen->browser_download_url, release->html_url,
                           release_summary(release->body)};
}

Result<AddonDetails> github_addon_details(const GithubService& github, std::string_view repo, Flavor flavor) {
  auto build = fetch_github_latest_release(github, repo, flavor);
  if (!build) return fail(std::move(build.error()));
  // "octo/tool" gives the author "octo" and the name "tool"; both are fresh strings, so they can
  // be moved into the record.
  auto [owner, name] = github_repo_parts(repo);
  AddonDetails details;
  details.provider = AddonProvider::GitHub;
  details.external_id = std::string(repo);
  details.name = std::move(name);
  details.author = std::move(owner);
  details.summary = build->summary;
  details.description = build->summary;
  details.download_count = 0;
  details.website_url = build->release_url;
  details.source_url = format("{}/{}", github.site, repo);
  details.categories = {"GitHub"};
  details.allow_mod_distribution = true;
  // The release tag serves as both version and file id, and the single file entry below repeats
  // it, so the three agree.
  details.latest_version = build->version;
  details.latest_file_id = build->version;
  details.files = {AddonFileEntry{build->version, build->version, std::string(flavor_display_name(flavor)),
                                  ReleaseChannel::Release}};
  return details;
}

// The notes are the build's summary, hence one line and not the full release text. A release
// without a suitable .zip fails here too, since the whole build lookup has to succeed.
Result<std::string> github_addon_changelog(const GithubService& github, std::string_view repo, Flavor flavor) {
  auto build = fetch_github_latest_release(github, repo, flavor);
  if (!build) return fail(std::move(build.error()));
  return std::move(build->summary);
}

}  // namespace corvanthe
