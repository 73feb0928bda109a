/*
 * Serialises work per key through one process-wide table of counted mutexes. Acquiring counts
 * itself as a user under the table's lock and then waits on the slot. The destructor unlocks the
 * slot first, then gives up its use and drops the slot if nobody else counts on it.
 */
#include "installer/install_lock.hpp"

#include <map>
#include <mutex>

#include "common/text.hpp"
#include "records/record.hpp"
#include "store/state.hpp"

namespace corvanthe {

struct AddonInstallLock::Slot {
  std::string key;
  std::mutex mutex;
  std::size_t users = 0;  // holders and waiters, counted under the table's lock
};

namespace {

// The slots in use; a slot goes when its last user leaves.
struct SlotTable {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<AddonInstallLock::Slot>> slots;
};

SlotTable& table() {
  static SlotTable instance;
  return instance;
}

}  // namespace

AddonInstallLock AddonInstallLock::acquire(std::string_view addons_path, AddonProvider provider,
                                           std::string_view external_id) {
  std::string key = ascii_lower(normalize_install_key(addons_path));
  key.push_back('\0');
  key += json::enum_text(provider);
  key.push_back('\0');
  key += external_id;

  std::shared_ptr<Slot> slot;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto& found = t.slots[key];
    if (!found) {
      found = std::make_shared<Slot>();
      found->key = key;
    }
    ++found->users;
    slot = found;
  }
  // Waited for outside the table's lock, or one busy add-on would hold up all others. The use
  // counted above keeps the slot in the table meanwhile.
  slot->mutex.lock();
  return AddonInstallLock(std::move(slot));
}

AddonInstallLock::~AddonInstallLock() {
  // A moved-from lock holds no slot.
  if (!slot_) return;
  slot_->mutex.unlock();
  auto& t = table();
  std::lock_guard lock(t.mutex);
  if (--slot_->users == 0) t.slots.erase(slot_->key);
}

std::mutex& addon_folder_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace corvanthe
