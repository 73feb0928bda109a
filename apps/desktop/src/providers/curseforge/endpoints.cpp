#include "providers/curseforge/keys.hpp"

namespace corvanthe::curseforge {

CurseForgeEndpoints curseforge_endpoints(const AppState&) {
  return {"https://api.curseforge.com/v1", "https://cf-keys.corvanthe.app/api", "https://www.curseforge.com"};
}

}  // namespace corvanthe::curseforge
