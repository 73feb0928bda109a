#pragma once
// The installed-add-on scan: one row per add-on of a client, joined from its folders, the
// tracked state and, on request, the catalogues' answers; CurseForge projects found among
// untracked folders are adopted into the tracked state.
#include <string>
#include <vector>

#include "addons/remote_check.hpp"
#include "records/addon.hpp"
#include "records/client.hpp"
#include "store/store.hpp"

namespace corvanthe {

class TaskPool;

struct ScanServices {
  RemoteSources remote;
  RollbackProbe has_rollback_snapshot;  // empty: no snapshots
  std::string tukui_home_page = "https://tukui.org";
  // Where folder fingerprints are computed in parallel; null: on the calling thread.
  TaskPool* pool = nullptr;
};

// The rows of one client, sorted for display. Never fails: remote failures leave rows with
// their local values, and a failed adoption write is dropped.
std::vector<InstalledAddon> scan_client_addons(const Store& store, const WowClient& client, bool check_remote,
                                               const ScanServices& services);

// The display order: by status rank (update available, manual download, up to date,
// pinned, unknown), then by lower-cased name.
bool compare_installed_addons(const InstalledAddon& a, const InstalledAddon& b);

// Puts rows in that order, stably, as `std::stable_sort` with `compare_installed_addons`.
void sort_installed_addons(std::vector<InstalledAddon>& rows);

}  // namespace corvanthe
