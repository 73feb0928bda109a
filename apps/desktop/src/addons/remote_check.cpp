#include "addons/remote_check.hpp"

#include "installer/rollback.hpp"

namespace corvanthe {

RollbackProbe make_rollback_probe(const Store& store) {
  return [&store](std::string_view addons_path, AddonProvider provider, std::string_view external_id,
                                std::string_view installed_version) {
    return rollback_offers_other_version(store, addons_path, provider, external_id, installed_version);
  };
}

}  // namespace corvanthe
