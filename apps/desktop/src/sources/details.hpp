#pragma once
// The detail view's two commands, "get_addon_details" and "get_addon_changelog": each asks
// the add-on's own source (providers/details.hpp), chosen by its provider.
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "providers/details.hpp"
#include "records/addon.hpp"
#include "records/client.hpp"
#include "records/enums.hpp"

namespace corvanthe {

DetailsSource details_source(AddonProvider provider);

Result<AddonDetails> get_addon_details(CallContext& call, WowClient client, AddonProvider provider,
                                       std::string external_id);
Result<std::string> get_addon_changelog(CallContext& call, WowClient client, AddonProvider provider,
                                        std::string external_id, std::optional<std::string> file_id);

// "get_addon_details", "get_addon_changelog"
void add_details_rows(CommandTable& table);

}  // namespace corvanthe
