#pragma once
// The guide's share of the application state at start-up, and guide_progress.json: how it
// is read, its default, and how it is written.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "common/result.hpp"
#include "guide/records.hpp"
#include "records/record_file.hpp"
#include "store/store.hpp"

namespace corvanthe {

inline constexpr std::string_view kGuideProgressFileName = "guide_progress.json";

// Restores the guide from the store's folder. Reads files only and never fails: the
// built-in pack with the built-in dataset.
GuideRuntime init_guide_runtime(const Store& store);

// A copy of the current dataset with its source label; later replacements leave it alone.
LoadedGuideDataset guide_read_dataset(const GuideRuntime& runtime);
GuidePackRef guide_active_pack(const GuideRuntime& runtime);

std::filesystem::path guide_progress_path(const Store& store);
GuidePersistedState default_guide_state();

// guide_progress.json, or the default state when it is missing or does not read.
GuidePersistedState guide_load_state(const Store& store);
// The same, telling whether an existing file failed to read.
LoadedFile<GuidePersistedState> guide_load_state_checked(const Store& store);

// Writes the state whole (pretty, through the atomic writer). A file there that does not
// read is kept aside first; when it cannot be, nothing is written. The caller holds
// `lock_guide_progress`.
Status guide_save_state(const Store& store, const GuidePersistedState& state);

// Held around one load-change-save of guide_progress.json: the runtime's progress lock,
// then the file lock beside the file (another process such as corvanthe-invoke). Taking it
// removes the stale temporaries that a killed save left in the data folder.
Result<EditLock> lock_guide_progress(GuideRuntime& runtime, const Store& store);

// Seconds since the Unix epoch; 0 for a clock before 1970.
std::uint64_t guide_unix_now();

}  // namespace corvanthe
