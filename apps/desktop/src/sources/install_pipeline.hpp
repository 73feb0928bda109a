#pragma once
// "install_addon": one add-on from its catalogue into a client's AddOns folder. The current
// folders are kept as a rollback snapshot first, the release is found and downloaded with
// progress events, installed through the staged installer, recorded in the tracked state
// and, for CurseForge, followed by its required dependencies.
#include <optional>
#include <string>

#include "common/result.hpp"
#include "installer/addons_folder.hpp"
#include "installer/install_pipeline.hpp"
#include "records/addon.hpp"
#include "records/enums.hpp"

namespace corvanthe {

class CommandTable;
struct CallContext;

// The default sources and browser hooks for a call.
InstallOptions default_install_options(CallContext& call);

// The body of "install_addon".
Result<InstalledAddon> install_provider_addon(CallContext& call, const CheckedClient& checked, AddonProvider provider,
                                              const std::string& external_id,
                                              const std::optional<std::string>& file_id,
                                              const std::optional<std::string>& progress_key,
                                              const InstallOptions& options);

// "install_addon" with the default options.
Result<InstalledAddon> install_addon(CallContext& call, const CheckedClient& client, AddonProvider provider,
                                     const std::string& external_id, const std::optional<std::string>& file_id,
                                     const std::optional<std::string>& progress_key);

// "install_addon"
void add_install_rows(CommandTable& table);

}  // namespace corvanthe
