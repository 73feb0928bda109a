/*
 * Turns the tracked add-ons into an ordered set of provider and external id pairs, then looks
 * single search results up in it.
 */
#include "search/sources.hpp"

#include "store/state.hpp"

namespace corvanthe {

InstalledRefs installed_refs_of(const std::vector<TrackedAddon>& tracked) {
  InstalledRefs refs;
  for (const auto& addon : tracked) refs.insert({addon.provider, addon.external_id});
  return refs;
}

bool is_installed(const InstalledRefs& installed, AddonProvider provider, std::string_view external_id) {
  return installed.contains(InstalledRef{provider, std::string(external_id)});
}

}  // namespace corvanthe
