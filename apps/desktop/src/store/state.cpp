/*
 * Keeps the tracked add-ons of each install in one JSON file that is read and written whole.
 * Writers share one order: take the edit lock, load the file afresh, change the copy in memory,
 * then save through `save_after`, which deals with an unreadable file before writing. Readers load
 * without the lock and answer with copies. Install paths are matched through
 * `normalize_install_key`, so keys that spell one folder differently still meet.
 */
#include "store/state.hpp"

#include <algorithm>
#include "common/format.hpp"

#include "common/files.hpp"
#include "common/text.hpp"
#include "records/record_file.hpp"

namespace corvanthe {

namespace {

using LoadedState = LoadedFile<PersistedState>;

LoadedState load_checked(const Store& store) { return load_record_file<PersistedState>(store.state_path); }

// Writes the whole state; the caller holds the edit lock.
Status save_state(const Store& store, const PersistedState& state) {
  auto written = files::write_atomic(store.state_path, json::to_pretty(state), 0644);
  if (!written) return fail(format("Failed to write state: {}", written.error()));
  return {};
}

// Writes the edited state. A file that exists but does not read is copied aside first;
// when that copy cannot be made nothing is written and the file stays as it is.
Status save_after(const Store& store, const LoadedState& loaded) {
  if (loaded.unreadable) {
    if (auto kept = keep_unreadable_aside(store.state_path, "Failed to write state"); !kept) return kept;
  }
  return save_state(store, loaded.value);
}

// The caller keeps the returned lock in a local through its load, change and save; once it is
// destroyed, another writer could get in between.
Result<EditLock> lock_state(const Store& store) {
  auto lock = EditLock::take(*store.state_lock, store.state_path);
  if (!lock) return fail(format("Failed to write state: {}", lock.error()));
  return lock;
}

// The record an edit works on: the first key that normalises like the install and
// holds the identity.
TrackedAddon* find_for_edit(PersistedState& state, std::string_view addons_path, AddonProvider provider,
                            std::string_view external_id, std::vector<TrackedAddon>** list_out) {
  const std::string wanted = normalize_install_key(addons_path);
  for (auto& [key, list] : state.clients) {
    if (normalize_install_key(key) != wanted) continue;
    for (auto& record : list) {
      if (record.same_identity(provider, external_id)) {
        if (list_out) *list_out = &list;
        return &record;
      }
    }
  }
  return nullptr;
}

}  // namespace

// Strips outer whitespace, then leading prefixes, then trailing slashes and backslashes:
// `\\?\C:\Games\AddOns\` becomes `C:\Games\AddOns`, and `/` becomes empty. Letter case and inner
// separators stay, so paths that differ there count as different installs.
std::string normalize_install_key(std::string_view path) {
  std::string_view text = trim(path);
  constexpr std::string_view prefix = "\\\\?\\";
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  return std::string(text);
}

PersistedState load_state(const Store& store) { return load_checked(store).value; }

Status replace_state(const Store& store, const PersistedState& state) {
  auto lock = lock_state(store);
  if (!lock) return fail(std::move(lock.error()));
  // Loaded only for its `unreadable` flag; the value read is overwritten at once.
  LoadedState loaded = load_checked(store);
  loaded.value = state;
  return save_after(store, loaded);
}

std::vector<TrackedAddon> tracked_addons_for(const Store& store, std::string_view addons_path) {
  PersistedState state = load_state(store);
  const std::string wanted = normalize_install_key(addons_path);
  // Tries the normalised key, then the path exactly as given, and only then scans the keys,
  // normalising each. The answer is the list of the first key that fits; an unknown install gives
  // an empty list.
  if (auto it = state.clients.find(wanted); it != state.clients.end()) return it->second;
  if (auto it = state.clients.find(std::string(addons_path)); it != state.clients.end()) return it->second;
  for (auto& [key, list] : state.clients) {
    if (normalize_install_key(key) == wanted) return list;
  }
  return {};
}

Status edit_tracked_addon(const Store& store, std::string_view addons_path, AddonProvider provider,
                          std::string_view external_id, const std::function<void(TrackedAddon&)>& edit) {
  auto lock = lock_state(store);
  if (!lock) return fail(std::move(lock.error()));
  LoadedState loaded = load_checked(store);
  TrackedAddon* found = find_for_edit(loaded.value, addons_path, provider, external_id, nullptr);
  // Failing before `save_after` leaves the file untouched, even one that was unreadable and so
  // loaded as empty.
  if (found == nullptr) return fail("Addon is not tracked yet");
  // Runs with the store's mutex held, so the callback must not call a writer on this store or a
  // copy of it: the mutex is not recursive.
  edit(*found);
  return save_after(store, loaded);
}

std::set<std::string> lowercase_folder_set(const TrackedAddon& record) {
  std::set<std::string> out;
  for (const auto& folder : record.folders) out.insert(ascii_lower(folder));
  return out;
}

std::set<std::string> folders_owned_by_others(const Store& store, std::string_view addons_path,
                                              AddonProvider provider, const std::optional<std::string>& external_id) {
  std::set<std::string> out;
  for (const auto& record : tracked_addons_for(store, addons_path)) {
    if (external_id && record.same_identity(provider, *external_id)) continue;
    out.merge(lowercase_folder_set(record));
  }
  return out;
}

namespace {

// The body of both writers; with `keep_existing`, a record of the same identity wins.
Result<bool> store_tracked_addon(const Store& store, std::string_view addons_path, TrackedAddon record,
                                 bool keep_existing) {
  auto lock = lock_state(store);
  if (!lock) return fail(std::move(lock.error()));
  LoadedState loaded = load_checked(store);
  auto& clients = loaded.value.clients;
  const std::string install_key = normalize_install_key(addons_path);
  if (keep_existing) {
    for (const auto& [key, records] : clients) {
      if (key != install_key && normalize_install_key(key) != install_key) continue;
      for (const auto& other : records) {
        // Answering false is a success that ends the edit before anything is changed or written.
        if (other.same_identity(record.provider, record.external_id)) return false;
      }
    }
  }

  // Every key that normalises like the install is merged into the one normalised key.
  std::vector<TrackedAddon> merged;
  // For the install `/games/AddOns`, a key `/games/AddOns/` is emptied into `merged` and erased,
  // while the exact key stays. `erase` hands back the next iterator because the erased one is no
  // longer valid.
  for (auto it = clients.begin(); it != clients.end();) {
    if (it->first != install_key && normalize_install_key(it->first) == install_key) {
      std::move(it->second.begin(), it->second.end(), std::back_inserter(merged));
      it = clients.erase(it);
    } else {
      ++it;
    }
  }
  // Creates the list when the install has none yet. Merged records go behind those already there,
  // so if an identity occurs twice, the search below meets the one under the normalised key first.
  auto& list = clients[install_key];
  std::move(merged.begin(), merged.end(), std::back_inserter(list));

  // The new record takes its folders from every other record; a record left with no
  // folders goes.
  const std::set<std::string> claimed = lowercase_folder_set(record);
  // If the new record claims `foo`, another with `Foo` and `Bar` keeps `Bar`, and one with just
  // `FOO` ends up empty and is erased. A record without folders skips this step, so other
  // folderless records stay too.
  if (!claimed.empty()) {
    for (auto& other : list) {
      if (other.same_identity(record.provider, record.external_id)) continue;
      std::erase_if(other.folders, [&](const std::string& f) { return claimed.contains(ascii_lower(f)); });
    }
    std::erase_if(list, [&](const TrackedAddon& other) {
      return !other.same_identity(record.provider, record.external_id) && other.folders.empty();
    });
  }

  auto same = std::find_if(list.begin(), list.end(), [&](const TrackedAddon& other) {
    return other.same_identity(record.provider, record.external_id);
  });
  // A record of the same identity is replaced whole at its old position, `pinned` included;
  // nothing of the old one is carried over.
  if (same != list.end()) {
    *same = std::move(record);
  } else {
    list.push_back(std::move(record));
  }
  if (auto saved = save_after(store, loaded); !saved) return fail(std::move(saved.error()));
  return true;
}

}  // namespace

Status upsert_tracked_addon(const Store& store, std::string_view addons_path, TrackedAddon record) {
  auto stored = store_tracked_addon(store, addons_path, std::move(record), false);
  if (!stored) return fail(std::move(stored.error()));
  return {};
}

Result<bool> add_tracked_addon_if_absent(const Store& store, std::string_view addons_path, TrackedAddon record) {
  return store_tracked_addon(store, addons_path, std::move(record), true);
}

Result<std::optional<TrackedAddon>> remove_tracked_addon(const Store& store, std::string_view addons_path,
                                                         AddonProvider provider, std::string_view external_id) {
  auto lock = lock_state(store);
  if (!lock) return fail(std::move(lock.error()));
  LoadedState loaded = load_checked(store);
  std::vector<TrackedAddon>* list = nullptr;
  std::optional<TrackedAddon> removed;
  if (TrackedAddon* found = find_for_edit(loaded.value, addons_path, provider, external_id, &list)) {
    // Moved out before `erase` gives up its slot. The distance from `data()` then turns the
    // pointer into the iterator `erase` needs.
    removed = std::move(*found);
    list->erase(list->begin() + (found - list->data()));
  }
  // Saves even when no record matched; the caller then gets an empty optional, not an error.
  auto saved = save_after(store, loaded);
  if (!saved) return fail(saved.error());
  return removed;
}

Result<bool> set_tracked_addon_pinned(const Store& store, std::string_view addons_path, AddonProvider provider,
                                      std::string_view external_id, bool pinned) {
  auto lock = lock_state(store);
  if (!lock) return fail(std::move(lock.error()));
  LoadedState loaded = load_checked(store);
  TrackedAddon* found = find_for_edit(loaded.value, addons_path, provider, external_id, nullptr);
  if (found == nullptr) return fail("Addon is not tracked yet");
  found->pinned = pinned;
  auto saved = save_after(store, loaded);
  if (!saved) return fail(saved.error());
  return pinned;
}

}  // namespace corvanthe
