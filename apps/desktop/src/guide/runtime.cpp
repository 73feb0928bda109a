/*
 * Builds the guide's start-up state from the store's folder, and reads, writes and locks
 * guide_progress.json there. At start a local pack that can be restored wins over the built-in
 * pack and dataset. A change to the progress file goes through lock_guide_progress, a load and
 * guide_save_state in that order, with the lock held throughout, so that another holder of the
 * lock cannot write between the load and the save.
 */
#include "guide/runtime.hpp"

#include <memory>

#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/folder_swap.hpp"
#include "common/format.hpp"
#include "guide/dataset.hpp"
#include "guide/packs.hpp"

namespace corvanthe {

GuideRuntime init_guide_runtime(const Store& store) {
  // The local pack that guide_progress.json names, when it can be used; else the built-in one.
  if (auto restored = restore_active_pack(store)) {
    return GuideRuntime(std::move(restored->ref), std::make_shared<LoadedGuideDataset>(std::move(restored->dataset)));
  }
  auto dataset = std::make_shared<LoadedGuideDataset>(load_builtin_dataset(data_dir(store)));
  return GuideRuntime(GuidePackRef{std::string(kBuiltinGuidePackId), std::string(kBuiltinGuidePackName)},
                      std::move(dataset));
}

LoadedGuideDataset guide_read_dataset(const GuideRuntime& runtime) { return *runtime.dataset(); }

GuidePackRef guide_active_pack(const GuideRuntime& runtime) { return runtime.active_pack(); }

std::filesystem::path guide_progress_path(const Store& store) { return data_dir(store) / kGuideProgressFileName; }

GuidePersistedState default_guide_state() { return GuidePersistedState{}; }

LoadedFile<GuidePersistedState> guide_load_state_checked(const Store& store) {
  return load_record_file<GuidePersistedState>(guide_progress_path(store));
}

// Drops the unreadable flag, so a damaged file looks like a missing one here;
// guide_load_state_checked tells them apart.
GuidePersistedState guide_load_state(const Store& store) { return guide_load_state_checked(store).value; }

Status guide_save_state(const Store& store, const GuidePersistedState& state) {
  const auto path = guide_progress_path(store);
  // Reads the old file again just to learn whether it parses, because the atomic write below
  // replaces it.
  if (guide_load_state_checked(store).unreadable) {
    if (auto kept = keep_unreadable_aside(path, "Failed writing guide progress"); !kept) return kept;
  }
  auto written = files::write_atomic(path, json::to_pretty(state), 0644);
  if (!written) return fail(format("Failed writing guide progress: {}", written.error()));
  return {};
}

Result<EditLock> lock_guide_progress(GuideRuntime& runtime, const Store& store) {
  auto lock = EditLock::take(runtime.progress_lock(), guide_progress_path(store));
  // Without the lock, a temporary beside the file may belong to a save still running, so the
  // cleanup waits for success.
  if (!lock) return fail(format("Failed writing guide progress: {}", lock.error()));
  // What a save killed on the way left beside the file.
  files::recover_writer_temporaries(data_dir(store));
  return lock;
}

std::uint64_t guide_unix_now() { return unix_now(); }

}  // namespace corvanthe
