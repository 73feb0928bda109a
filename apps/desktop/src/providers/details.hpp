#pragma once
// What the detail view's two commands, "get_addon_details" and "get_addon_changelog", ask
// of the add-on's own source. Every source has one entry in `details_source` (sources/).
#include <functional>
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "records/addon.hpp"
#include "records/client.hpp"
#include "records/enums.hpp"
#include "store/config.hpp"

namespace corvanthe {

struct DetailsRequest {
  WowClient client;
  std::string external_id;
  AppConfig settings;  // read once per call
};

using DetailsLookup = std::function<Result<AddonDetails>(CallContext& call, const DetailsRequest& request)>;
using ChangelogLookup = std::function<Result<std::string>(CallContext& call, const DetailsRequest& request,
                                                          const std::optional<std::string>& file_id)>;

struct DetailsSource {
  DetailsLookup details;
  ChangelogLookup changelog;
};

}  // namespace corvanthe
