/*
 * Helpers for add-on records and version texts: they build a progress key, take a record out of a
 * list, and loosely compare an installed version with a release name. They keep no state between
 * calls.
 */
#include "installer/install_pipeline.hpp"

#include "common/format.hpp"
#include "common/text.hpp"

namespace corvanthe {

namespace {

std::string strip_leading_v(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  return std::string(text);
}

}  // namespace

std::string default_progress_key(AddonProvider provider, std::string_view external_id) {
  return format("{}:{}", provider_display_name(provider), external_id);
}

std::optional<TrackedAddon> take_tracked_addon(std::vector<TrackedAddon>& list, AddonProvider provider,
                                               std::string_view external_id) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!it->same_identity(provider, external_id)) continue;
    TrackedAddon taken = std::move(*it);
    list.erase(it);
    return taken;
  }
  return std::nullopt;
}

bool release_matches_version(std::string_view installed_version, std::string_view latest_name) {
  const std::string v = ascii_lower(strip_leading_v(trim(installed_version)));
  // An empty text would be found in every name, so it matches nothing.
  if (v.empty()) return false;
  std::string_view latest = trim(latest_name);
  while (latest.ends_with(".zip")) latest.remove_suffix(4);
  const std::string f = ascii_lower(strip_leading_v(latest));
  // Installed "v1.2" becomes "1.2", which is found in "pack-1.2", made from "Pack-1.2.zip".
  return v == f || f.find(v) != std::string::npos;
}

}  // namespace corvanthe
