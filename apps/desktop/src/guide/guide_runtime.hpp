#pragma once
// The state of the guide: the active leveling pack and the loaded guide dataset.
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "guide/dataset.hpp"

namespace corvanthe {

// Readers take copies under the read locks; writers replace the values whole under the
// write locks.
struct GuidePackRef {
  std::string id;
  std::string name;
};

inline constexpr std::string_view kBuiltinGuidePackId = "builtin-forever-1-60";
// The en dash is U+2013.
inline constexpr std::string_view kBuiltinGuidePackName = "Official WoW Forever Horde 1\u201360";

class GuideRuntime {
 public:
  GuideRuntime(GuidePackRef active_pack, std::shared_ptr<const LoadedGuideDataset> dataset)
      : active_pack_(std::move(active_pack)), dataset_(std::move(dataset)) {}
  GuideRuntime(const GuideRuntime&) = delete;
  GuideRuntime& operator=(const GuideRuntime&) = delete;

  GuidePackRef active_pack() const {
    std::shared_lock lock(pack_mutex_);
    return active_pack_;
  }
  void set_active_pack(GuidePackRef pack) {
    std::unique_lock lock(pack_mutex_);
    active_pack_ = std::move(pack);
  }

  std::shared_ptr<const LoadedGuideDataset> dataset() const {
    std::shared_lock lock(dataset_mutex_);
    return dataset_;
  }
  void set_dataset(std::shared_ptr<const LoadedGuideDataset> dataset) {
    std::unique_lock lock(dataset_mutex_);
    dataset_ = std::move(dataset);
  }

  // Held around every load-change-save of guide_progress.json.
  std::mutex& progress_lock() { return progress_mutex_; }
  // Held around every load-change-save of the pack store's index.
  std::mutex& pack_index_lock() { return pack_index_mutex_; }

 private:
  mutable std::shared_mutex pack_mutex_;
  GuidePackRef active_pack_;
  mutable std::shared_mutex dataset_mutex_;
  std::shared_ptr<const LoadedGuideDataset> dataset_;
  std::mutex progress_mutex_;
  std::mutex pack_index_mutex_;
};

}  // namespace corvanthe
