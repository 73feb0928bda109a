#pragma once
// The build of a GitHub-hosted add-on to install for a client: the repository's latest
// release, its packager description ("release.json") when it has one, else a .zip asset
// chosen by name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "providers/github_catalog/catalog.hpp"
#include "records/enums.hpp"
#include "records/record.hpp"
#include "updater/github_release.hpp"

namespace corvanthe {

struct GithubLatestBuild {
  std::string repo;  // as given
  std::string version;  // the release tag
  std::string download_url;
  std::string release_url;
  std::string summary;  // the first line of the release notes, else "GitHub Release"
};

struct PackagerMetadata {
  std::string flavor;

  static constexpr std::string_view record_name = "PackagerMetadata";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&PackagerMetadata::flavor>("flavor"));
  }
};

struct PackagerReleaseEntry {
  std::string filename;
  bool nolib = false;
  std::vector<PackagerMetadata> metadata;

  static constexpr std::string_view record_name = "PackagerReleaseEntry";
  static constexpr auto record_fields() {
    using namespace json;
    using S = PackagerReleaseEntry;
    return std::make_tuple(required<&S::filename>("filename"), defaulted<&S::nolib>("nolib"),
                           defaulted<&S::metadata>("metadata"));
  }
};

struct PackagerReleaseJson {
  std::vector<PackagerReleaseEntry> releases;

  static constexpr std::string_view record_name = "PackagerReleaseJson";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(defaulted<&PackagerReleaseJson::releases>("releases"));
  }
};

// The packager's flavour names that select a build for the client's flavour.
const std::vector<std::string_view>& packager_flavor_names(Flavor flavor);

// The latest release's build of `repo` (owner/name) for the flavour. The repository must
// be a plain owner/name pair; anything else is refused before a request is sent.
Result<GithubLatestBuild> fetch_github_latest_release(const GithubService& github, std::string_view repo,
                                                      Flavor flavor);

// The first line of release notes; "GitHub Release" without notes.
std::string release_summary(const std::optional<std::string>& body);

// The asset the packager description chooses for the flavour: the asset itself, nothing
// (fall back to the name rule), or the failure that no build suits the flavour.
Result<std::optional<GhAsset>> packager_choice(const PackagerReleaseJson& description,
                                               const std::vector<GhAsset>& assets, std::string_view repo,
                                               Flavor flavor);

// The .zip asset by name: the first without "nolib", else the first.
std::optional<GhAsset> zip_by_name(const std::vector<GhAsset>& assets);

// The detail view's record and the release notes of a GitHub add-on (owner/name).
Result<AddonDetails> github_addon_details(const GithubService& github, std::string_view repo, Flavor flavor);
Result<std::string> github_addon_changelog(const GithubService& github, std::string_view repo, Flavor flavor);

}  // namespace corvanthe
