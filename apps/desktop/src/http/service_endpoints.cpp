/*
 * Applies a JSON overlay to the table of service addresses. Each top-level key is looked up in a
 * table that pairs key names with member pointers, while the nested `wclSites` object is matched
 * against the site words already in the map. Changes gather in a copy, which replaces the caller's
 * value only after every entry has passed.
 */
#include "http/service_endpoints.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/format.hpp"
#include "common/json.hpp"
#include "records/record.hpp"

namespace corvanthe {

namespace {

using Field = std::string ServiceEndpoints::*;

// `wclSites` has no row because it is a map, not a string, and is handled apart. The length is
// written out, so a new row needs the 14 raised; a length above the number of rows would leave
// entries with an empty key and a null member pointer.
constexpr std::array<std::pair<std::string_view, Field>, 14> kFields = {{
    {"downloadHost", &ServiceEndpoints::download_host},
    {"webService", &ServiceEndpoints::web_service},
    {"githubApi", &ServiceEndpoints::github_api},
    {"githubSite", &ServiceEndpoints::github_site},
    {"curseforgeApi", &ServiceEndpoints::curseforge_api},
    {"curseforgeKeyService", &ServiceEndpoints::curseforge_key_service},
    {"curseforgeSite", &ServiceEndpoints::curseforge_site},
    {"wowinterfaceApi", &ServiceEndpoints::wowinterface_api},
    {"wowinterfaceSite", &ServiceEndpoints::wowinterface_site},
    {"tukuiApi", &ServiceEndpoints::tukui_api},
    {"tukuiSite", &ServiceEndpoints::tukui_site},
    {"tukuiSiteName", &ServiceEndpoints::tukui_site_name},
    {"guide", &ServiceEndpoints::guide},
    {"itemTooltip", &ServiceEndpoints::item_tooltip},
}};

std::string refusal(std::string_view why) { return format("{} is not usable: {}", kTestEndpointsVariable, why); }

}  // namespace

Status overlay_endpoints(ServiceEndpoints& endpoints, std::string_view json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed) return fail(refusal(parsed.error()));
  if (!parsed->is_object()) return fail(refusal("expected a JSON object"));

  // Starting from the current values keeps every base the JSON does not name, so `{}` succeeds and
  // changes nothing. An early return simply drops this copy.
  ServiceEndpoints next = endpoints;
  for (const auto& [key, value] : parsed->items()) {
    if (key == "wclSites") {
      if (!value.is_object()) return fail(refusal("`wclSites` must be an object of site word to address"));
      for (const auto& [word, site] : value.items()) {
        // `find` rather than `operator[]`, which would add an unknown word to the map instead of
        // exposing it.
        auto slot = next.wcl_sites.find(word);
        if (slot == next.wcl_sites.end()) return fail(refusal(format("unknown Warcraft Logs site word `{}`", word)));
        if (!site.is_string()) return fail(refusal(format("`wclSites.{}` must be a string", word)));
        slot->second = site.get<std::string>();
      }
      continue;
    }
    auto field = std::find_if(kFields.begin(), kFields.end(), [&](const auto& f) { return f.first == key; });
    if (field == kFields.end()) return fail(refusal(format("unknown key `{}`", key)));
    if (!value.is_string()) return fail(refusal(format("`{}` must be a string", key)));
    next.*(field->second) = value.get<std::string>();
  }
  endpoints = std::move(next);
  return {};
}

}  // namespace corvanthe
