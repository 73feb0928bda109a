#pragma once
// One install or rollback at a time per add-on and client: "install_addon" and
// "rollback_addon" hold this lock for their whole work (snapshot, download, staged install,
// record), so two of them never write the same snapshot or race over the same folders.
// Different add-ons, or the same add-on in different clients, do not wait for each other.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "records/enums.hpp"

namespace corvanthe {

class AddonInstallLock {
 public:
  AddonInstallLock(AddonInstallLock&&) noexcept = default;
  AddonInstallLock& operator=(AddonInstallLock&&) noexcept = default;
  ~AddonInstallLock();

  // Waits until no other holder of the same (client, provider, id) is left. The client is
  // its AddOns path, compared as the snapshot file name compares it: normalised, ASCII case
  // ignored.
  static AddonInstallLock acquire(std::string_view addons_path, AddonProvider provider, std::string_view external_id);

  struct Slot;

 private:
  explicit AddonInstallLock(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<Slot> slot_;
};

// Held by the installer around the swap of staged folders into an AddOns folder and by the
// folder deletions of the uninstall; never together with the store's write lock.
std::mutex& addon_folder_lock();

}  // namespace corvanthe
