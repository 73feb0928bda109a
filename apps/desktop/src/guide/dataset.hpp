#pragma once
// Turning guide data into the dataset the guide works on: the built-in dataset (the
// downloaded cache when it is acceptable, else the carried base file) joined with the
// carried 30-60 expansion and class plans, and the preparation every dataset goes through
// (quest ids the data leaves implicit, target levels, essential steps).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "guide/records.hpp"

namespace corvanthe {

struct LoadedGuideDataset {
  GuideDataset dataset;
  std::string source;  // "bundled", "live-cache" or "pack:{id}"
};

inline constexpr std::string_view kGuideCacheFileName = "forever_guide_cache.json";
inline constexpr std::string_view kGuideCacheStepId = "s1-sky-011";
inline constexpr std::string_view kJoinedGuideTitle = "WoW Forever Horde 1\u201360 Leveling Guide";

// The carried files, read from their text; a file that does not read ends the process
// ("bundled forever_guide.json must be valid", "bundled forever_guide_30_60.json must be valid").
GuideDataset carried_base_dataset();
BundledGuideExpansion carried_expansion();

// The guide cache of `data_dir` when it reads, has the id "forever-session-1" and holds the
// step "s1-sky-011", joined and labelled "live-cache"; otherwise the carried base dataset,
// joined and labelled "bundled". Never fails; nothing is kept between calls.
LoadedGuideDataset load_builtin_dataset(const std::filesystem::path& data_dir);

// Steps 1-5 of the join: drops what the expansion replaces (and "s1-3…" steps and the path
// "dungeon-forever-endgame"), appends the expansion, puts in `class_guides`, fixes the title.
GuideDataset join_guide_expansion(GuideDataset dataset, BundledGuideExpansion expansion,
                                  const std::vector<GuideClassPlan>& class_guides);

// The join with the carried expansion and class plans, then preparation.
GuideDataset merge_guide_expansion(GuideDataset dataset);
// A pack's dataset: the carried class plans when it has none, then preparation.
GuideDataset prepare_pack_dataset(GuideDataset dataset);
// The six preparation passes, in place, in dataset order.
GuideDataset prepare_guide_dataset(GuideDataset dataset);

// The digits right after the first `phrase` in `text`, counted only in 1-60.
std::optional<std::uint32_t> level_after_phrase(std::string_view text, std::string_view phrase);
// The number after "reach level " in the lowered text, counted only in 2-60.
std::optional<std::uint32_t> reach_level_of_step(const GuideStep& step);
// "train level N" in the lowered text; for a "train" step, else "level N" in its section.
std::optional<std::uint32_t> train_level_of_step(const GuideStep& step);

// Quest-name tools of the preparation.
struct QuestNameIndex {
  // A name's quest id, or none for a name that stands for several quests.
  std::unordered_map<std::string, std::optional<std::uint32_t>> entries;
};
std::string normalize_quest_name(std::string_view text);
std::string strip_quest_part_suffix(std::string_view text);
std::optional<std::string> quest_name_from_step_text(std::string_view category, std::string_view text);
void index_quest_name(QuestNameIndex& index, std::string_view name, std::uint32_t id);
// The id the index holds for a name: its normalised key, else that key without a
// "(part 1/2)" suffix; an ambiguous key gives none.
std::optional<std::uint32_t> lookup_quest_name(const QuestNameIndex& index, std::string_view name);

}  // namespace corvanthe
