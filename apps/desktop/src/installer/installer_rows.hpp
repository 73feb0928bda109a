#pragma once
// The command rows of the installer, and the bodies behind them.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "records/client.hpp"
#include "records/enums.hpp"

#include "installer/addons_folder.hpp"

namespace corvanthe {

class CommandTable;
struct CallContext;

// "install_local_zip": the archive's folders replace folders of the same names; nothing is
// tracked, snapshotted or reported as progress.
Result<std::vector<std::string>> install_local_zip(CallContext& call, const CheckedClient& client,
                                                   const std::string& zip_path);

// "rollback_addon": the snapshot's folders replace the add-on's current ones, and the
// tracked record is pinned and given back the version the snapshot holds.
Result<std::vector<std::string>> rollback_addon(CallContext& call, const CheckedClient& client, AddonProvider provider,
                                                const std::string& external_id);

// "install_local_zip", "rollback_addon".
void add_installer_rows(CommandTable& table);

}  // namespace corvanthe
