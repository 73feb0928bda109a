#pragma once
// The base address of every outside service the program calls. Each client builds its
// requests on these, so tests point a service at a server of their own on loopback. The
// product's web service is reached at `server_base_url(store)`: the setting
// `marketServerUrl`, or `web_service` below when the setting names the built-in origin.
#include <map>
#include <string>
#include <string_view>

#include "common/origin.hpp"
#include "common/result.hpp"

namespace corvanthe {

// Every value is a scheme and host without a trailing "/", unless said otherwise; callers
// append the paths of each service as their clients define them.
struct ServiceEndpoints {
  // The product's download host (interface bundles, application updates, the companion).
  std::string download_host = "https://download.corvanthe.app";
  // The product's web service where the settings name no other (and its search mirror).
  std::string web_service = std::string(kDefaultServerOrigin);
  std::string github_api = "https://api.github.com";
  std::string github_site = "https://github.com";
  // Includes the API's base path "/v1".
  std::string curseforge_api = "https://api.curseforge.com/v1";
  // The whole address of the public key service, path "/api" included.
  std::string curseforge_key_service = "https://cf-keys.corvanthe.app/api";
  std::string curseforge_site = "https://www.curseforge.com";
  std::string wowinterface_api = "https://api.mmoui.com";
  std::string wowinterface_site = "https://www.wowinterface.com";
  std::string tukui_api = "https://api.tukui.org";
  std::string tukui_site = "https://tukui.org";
  // The site's domain as users know it; named in messages, not an address.
  std::string tukui_site_name = "tukui.org";
  // The public host of leveling-guide data.
  std::string guide = "https://guides.corvanthe.app";
  // The item tooltip service.
  std::string item_tooltip = "https://nether.wowhead.com";
  // Warcraft Logs, one site per site word: www, fresh, classic, vanilla, sod, forever.
  std::map<std::string, std::string> wcl_sites = {
      {"www", "https://www.warcraftlogs.com"},         {"fresh", "https://fresh.warcraftlogs.com"},
      {"classic", "https://classic.warcraftlogs.com"}, {"vanilla", "https://vanilla.warcraftlogs.com"},
      {"sod", "https://sod.warcraftlogs.com"},         {"forever", "https://forever.warcraftlogs.com"},
  };

  bool operator==(const ServiceEndpoints&) const = default;
};

// The environment variable that holds the test overlay, read only when CORVANTHE_TEST_MODE=1.
inline constexpr const char* kTestEndpointsVariable = "CORVANTHE_TEST_ENDPOINTS";

// A test run whose overlay names no web service reaches none: nothing listens on port 9 of
// the loopback address, so every call there is refused at once.
inline constexpr std::string_view kNoWebService = "http://127.0.0.1:9";

// Replaces the bases named in a JSON object (keys `downloadHost`, `webService`, `githubApi`, `githubSite`,
// `curseforgeApi`, `curseforgeKeyService`, `curseforgeSite`, `wowinterfaceApi`,
// `wowinterfaceSite`, `tukuiApi`, `tukuiSite`, `tukuiSiteName`, `guide`, `itemTooltip`, each
// a string, and `wclSites`, an object of site word to string); each value is taken as it
// stands. Anything else (text that is no JSON object, an unknown key or site word, a value
// that is not a string) is refused with a sentence, and `endpoints` is left unchanged.
Status overlay_endpoints(ServiceEndpoints& endpoints, std::string_view json_text);

}  // namespace corvanthe
