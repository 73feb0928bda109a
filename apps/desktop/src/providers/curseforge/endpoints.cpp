#include "providers/curseforge/keys.hpp"

namespace corvanthe::curseforge {

CurseForgeEndpoints curseforge_endpoints(const ServiceEndpoints& endpoints) {
  return {endpoints.curseforge_api, endpoints.curseforge_key_service, endpoints.curseforge_site,
          endpoints.web_service};
}

}  // namespace corvanthe::curseforge
