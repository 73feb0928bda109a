#include "installer/installer_rows.hpp"

#include "store/config.hpp"
#include "commands/command_table.hpp"
#include "common/folder_swap.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "installer/install_lock.hpp"
#include "installer/local_zip.hpp"
#include "installer/rollback.hpp"
#include "installer/staged_install.hpp"
#include "runtime/runtime.hpp"
#include "store/state.hpp"

namespace corvanthe {

namespace {

// Carries a result through the blocking pool, so that only lost work reads as lost.
template <class T>
struct Carried {
  Result<T> value;
};

}  // namespace

Result<std::vector<std::string>> install_local_zip(CallContext& call, const CheckedClient& client,
                                                   const std::string& zip_path) {
  const std::string addons = client.addons.path().string();
  auto file = paths::checked_absolute(zip_path);
  if (!file) return fail(std::string(kLocalZipNotOpened));
  // What a killed install, rollback or restore of this client left goes first.
  files::recover_client_folders(client.client.path, addons);
  try {
    auto done = run_blocking(call.runtime, [file = file->string(), addons] {
      auto bytes = open_local_zip(file);
      if (!bytes) return Carried<std::vector<std::string>>{fail(std::move(bytes.error()))};
      return Carried<std::vector<std::string>>{install_addon_zip(*bytes, addons, {})};
    });
    // The installer words an archive that does not open as a download's; this one was picked.
    if (!done.value && done.value.error() == kInvalidArchive) return fail(std::string(kLocalZipInvalid));
    return std::move(done.value);
  } catch (...) {
    return fail(std::string(kLocalExtractLost));
  }
}

Result<std::vector<std::string>> rollback_addon(CallContext& call, const CheckedClient& client, AddonProvider provider,
                                                const std::string& external_id) {
  const Store& store = call.store;
  const std::string addons = client.addons.path().string();
  const std::string& key = client.addons.key();
  // No install or other rollback of this add-on in this client meanwhile.
  const auto held = AddonInstallLock::acquire(key, provider, external_id);
  files::recover_client_folders(client.client.path, addons);

  std::string snapshot;
  try {
    auto read = run_blocking(call.runtime, [&store, path = key, provider, external_id] {
      return Carried<std::string>{read_rollback_snapshot(store, path, provider, external_id)};
    });
    if (!read.value) return fail(std::move(read.value.error()));
    snapshot = std::move(*read.value);
  } catch (...) {
    return fail(std::string(kRollbackReadLost));
  }

  const auto others = folders_owned_by_others(store, key, provider, external_id);
  std::vector<std::string> previous;
  for (const auto& record : tracked_addons_for(store, key)) {
    if (!record.same_identity(provider, external_id)) continue;
    for (const auto& folder : record.folders) {
      if (!others.contains(ascii_lower(folder))) previous.push_back(folder);
    }
    break;
  }

  auto folders = run_addon_extract_task(call.runtime, std::move(snapshot), addons, std::move(previous));
  if (!folders) return fail(std::move(folders.error()));

  // Pinned, so the update check leaves the restored version alone; with the version the
  // snapshot holds, so that once unpinned the newer version is offered again. An add-on
  // that is no longer tracked is restored all the same.
  const auto version = read_rollback_version(store, key, provider, external_id);
  (void)edit_tracked_addon(store, key, provider, external_id, [&](TrackedAddon& record) {
    record.pinned = true;
    if (version) {
      record.installed_version = version->installed_version;
      record.installed_file_id = version->installed_file_id;
    }
  });
  return folders;
}

void add_installer_rows(CommandTable& table) {
  table.add("install_local_zip", CommandMode::Async,
            bind_command(install_local_zip, AddonsClient{"client"}, Req<std::string>{"zipPath"}));
  table.add("rollback_addon", CommandMode::Async,
            bind_command(rollback_addon, AddonsClient{"client"}, Req<AddonProvider>{"provider"},
                         Req<std::string>{"externalId"}));
}

}  // namespace corvanthe
