#include "providers/curseforge/keys.hpp"

namespace corvanthe::curseforge {

CurseForgeEndpoints curseforge_endpoints(const AppState& state) {
  return {state.endpoints.curseforge_api, state.endpoints.curseforge_key_service, state.endpoints.curseforge_site,
          state.endpoints.web_service};
}

}  // namespace corvanthe::curseforge
