#pragma once
// The detail view's two commands, "get_addon_details" and "get_addon_changelog": each asks
// the add-on's own source, chosen by its provider. Every source has one entry in
// `details_source` (details.cpp).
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

DetailsSource details_source(AddonProvider provider);

Result<AddonDetails> get_addon_details(CallContext& call, WowClient client, AddonProvider provider,
                                       std::string external_id);
Result<std::string> get_addon_changelog(CallContext& call, WowClient client, AddonProvider provider,
                                        std::string external_id, std::optional<std::string> file_id);

// "get_addon_details", "get_addon_changelog"
void add_details_rows(CommandTable& table);

}  // namespace corvanthe
