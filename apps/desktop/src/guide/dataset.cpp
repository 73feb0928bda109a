/*
 * Builds the guide dataset the program works with. The base guide comes from a cache file or the
 * carried text, the carried expansion is joined to it, and prepare_guide_dataset then fills in
 * quest ids, essential flags and target levels. Quest ids come first from links and then from an
 * index of quest names, where a name shared by different quests counts as unknown. The passes
 * build on each other's results, so their order matters.
 */
#include "guide/dataset.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "common/files.hpp"
#include "common/text.hpp"
#include "guide/carried_data.hpp"
#include "guide/class_guides.hpp"
#include "guide/route.hpp"

namespace corvanthe {

namespace {

constexpr std::string_view kRightQuote = "\u2019";
constexpr std::string_view kLeftQuote = "\u2018";

// Searching resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty, or the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Makes typographic and plain apostrophes equal, so that both spellings of a quest name give the
// same key.
std::string plain_apostrophes(std::string_view text) {
  return replace_all(replace_all(std::string(text), kRightQuote, "'"), kLeftQuote, "'");
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_quest_category(std::string_view category) {
  return category == "accept" || category == "turn-in" || category == "objectives";
}

// The one quest a step is about. A step with several ids gives nothing, since its text could not
// be tied to one of them.
std::optional<std::uint32_t> own_quest_id(const GuideStep& step) {
  if (step.quest_id) return *step.quest_id;
  if (step.quest_ids && step.quest_ids->size() == 1) return step.quest_ids->front();
  return std::nullopt;
}

bool has_quest_ids(const GuideStep& step) { return step.quest_ids && !step.quest_ids->empty(); }

// Records a name for an id. A second, different id empties the entry for good: the key stays, and
// later calls cannot fill it again. Entering the same id twice changes nothing.
void enter_key(QuestNameIndex& index, const std::string& key, std::uint32_t id) {
  auto [it, inserted] = index.entries.try_emplace(key, id);
  if (!inserted && it->second != std::optional<std::uint32_t>(id)) it->second.reset();
}

// The outer optional is empty when the name is not in the index; the inner one is empty when the
// name is ambiguous.
std::optional<std::optional<std::uint32_t>> find_key(const QuestNameIndex& index, const std::string& key) {
  auto it = index.entries.find(key);
  if (it == index.entries.end()) return std::nullopt;
  return it->second;
}

// Pass 2: an accept, turn-in or objectives step without quest ids takes them from the quest
// links of its locations.
void fill_step_ids_from_locations(GuideStep& step) {
  if (!is_quest_category(step.category) || step.quest_id || has_quest_ids(step) || !step.locations) return;
  // If an objective other than "progress" already names its quest, the step is left alone.
  if (step.quest_objectives) {
    for (const auto& objective : *step.quest_objectives) {
      if (objective.action != "progress" && objective.quest_id) return;
    }
  }
  const std::string_view wanted = step.category == "accept"    ? "pick up"
                                  : step.category == "turn-in" ? "turn in"
                                                               : "objective location";
  std::vector<std::uint32_t> ids;
  // Collects the distinct quest ids, in location order, of the locations whose lower-cased purpose
  // is admitted. A missing purpose is tested as an empty string.
  auto scan = [&](auto admits) {
    for (const auto& location : *step.locations) {
      if (!admits(ascii_lower(location.purpose.value_or("")))) continue;
      if (!location.source_url) continue;
      auto id = parse_quest_id_from_url(*location.source_url);
      if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
  };
  // The purpose that fits the category is tried first. Only if it yields no id are the other
  // locations taken, apart from those that mark mere progress.
  scan([&](const std::string& purpose) { return purpose == wanted; });
  if (ids.empty()) scan([](const std::string& purpose) { return purpose != "progress location"; });
  if (ids.empty()) return;
  // With several quests the step gets the list, and its objectives stay as they are because none
  // can be matched to one id.
  if (ids.size() > 1) {
    step.quest_ids = std::move(ids);
    return;
  }
  step.quest_id = ids.front();
  if (!step.quest_objectives) return;
  // Meaningful only when `counted` ends at 1; with more, it is just the last candidate.
  GuideQuestObjective* lone = nullptr;
  int counted = 0;
  for (auto& objective : *step.quest_objectives) {
    if (objective.action == "progress" || objective.quest_id) continue;
    lone = &objective;
    ++counted;
  }
  // Exactly one objective that is not "progress" lacks an id: it is about this quest.
  if (counted == 1) lone->quest_id = step.quest_id;
}

// Gives a step a target level its own words support, and marks steps that count as essential.
// Steps without such a hint are left for fill_target_levels.
void fill_level_and_essential(GuideStep& step) {
  const std::string text = ascii_lower(step.text);
  if (!step.target_level) {
    // The most specific source comes first: "train level" and "reach level" in the text, then
    // "level" in the section, then the dungeon path. A section "Level 12-14" gives 12, as reading
    // stops at the dash.
    step.target_level = level_after_phrase(text, "train level ");
    if (!step.target_level) step.target_level = level_after_phrase(text, "reach level ");
    if (!step.target_level) step.target_level = level_after_phrase(ascii_lower(step.section), "level ");
    if (!step.target_level && step.path) {
      static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 5> kPathLevels{
          {{"dungeon-rfc", 15}, {"dungeon-wc", 20}, {"dungeon-rol", 19}, {"dungeon-sfk", 22}, {"dungeon-bfd", 29}}};
      for (const auto& [path, level] : kPathLevels) {
        if (*step.path == path) step.target_level = level;
      }
    }
  }
  if (step.essential == true) return;
  // Three grounds make a step essential: a travel or note step about a flight path, an essential
  // location, or a quest step meant for a single class. The flag is only ever raised here, so a
  // stored false can become true.
  bool essential = (step.category == "travel" || step.category == "note") && text.find("flight path") != std::string::npos;
  if (!essential && step.locations) {
    essential = std::any_of(step.locations->begin(), step.locations->end(),
                            [](const GuideLocation& location) { return location.essential == true; });
  }
  if (!essential && is_quest_category(step.category) && step.audience && step.audience->classes) {
    essential = step.audience->classes->size() == 1;
  }
  if (essential) step.essential = true;
}

// Pass 6: the highest running level each step meets on any of the 58 default routes, then
// a level for every step.
void fill_target_levels(GuideDataset& dataset) {
  static constexpr std::array<std::string_view, 5> kRaces{"tauren", "orc", "troll", "undead", "skyborne"};
  static constexpr std::array<std::string_view, 9> kClasses{"druid",  "hunter", "mage",    "paladin", "priest",
                                                            "rogue",  "shaman", "warlock", "warrior"};
  static constexpr std::array<std::string_view, 2> kStarts{"tauren", "durotar"};
  // One slot per distinct step id (steps that share an id share their entry), found by
  // the step's position: routes hold pointers into `dataset.steps`.
  std::vector<std::size_t> slot_of(dataset.steps.size());
  {
    // The keys are views of the ids inside `dataset.steps`, so the map is confined to this block.
    std::unordered_map<std::string_view, std::size_t> slots;
    for (std::size_t i = 0; i < dataset.steps.size(); ++i) {
      slot_of[i] = slots.try_emplace(dataset.steps[i].id, slots.size()).first->second;
    }
  }
  std::vector<std::uint32_t> levels(dataset.steps.size(), 0);  // 0: no entry
  const GuideStep* first = dataset.steps.data();
  for (auto race : kRaces) {
    for (auto class_id : kClasses) {
      if (!class_allowed_for_race(race, class_id)) continue;
      for (auto start : kStarts) {
        const GuideRouteSettings settings{std::string(race), std::string(class_id), std::string(start),
                                          default_spec(class_id)};
        // The level along a route never falls: steps with levels 5, none and 3 are met at 5, 5 and
        // 5. The highest value over all routes is kept per slot.
        std::uint32_t running = 1;
        for (const GuideStep* step : build_route(&settings, dataset.steps)) {
          if (step->target_level) running = std::max(running, *step->target_level);
          // `step` points into `dataset.steps`, so subtracting the first element's address gives
          // its index. The vector must not grow or be reordered while routes are walked.
          std::uint32_t& level = levels[slot_of[static_cast<std::size_t>(step - first)]];
          level = std::max(level, running);
        }
      }
    }
  }
  // Levels are written only after all routes are walked, because the walk reads target_level. An
  // own level wins over the route level, and a step on no route takes the level of the step before
  // it. At the end each step has one.
  std::uint32_t carried = 1;
  for (std::size_t i = 0; i < dataset.steps.size(); ++i) {
    GuideStep& step = dataset.steps[i];
    if (step.target_level) {
      carried = *step.target_level;
    } else if (levels[slot_of[i]] != 0) {
      carried = levels[slot_of[i]];
    }
    step.target_level = carried;
  }
}

// Removes the entries whose id is in the set or which the extra test selects.
template <class T>
void drop_ids(std::vector<T>& list, const std::unordered_set<std::string>& ids, auto extra) {
  std::erase_if(list, [&](const T& entry) { return ids.contains(entry.id) || extra(entry.id); });
}

template <class T>
std::unordered_set<std::string> ids_of(const std::vector<T>& list) {
  std::unordered_set<std::string> ids;
  for (const auto& entry : list) ids.insert(entry.id);
  return ids;
}

}  // namespace

// Parses the carried text anew on each call, so the caller owns the result and may change it.
GuideDataset carried_base_dataset() {
  auto read = json::from_text<GuideDataset>(carried_forever_guide_text());
  if (!read) abort_on_carried_data("bundled forever_guide.json must be valid", read.error());
  return std::move(*read);
}

BundledGuideExpansion carried_expansion() {
  auto read = json::from_text<BundledGuideExpansion>(carried_forever_guide_30_60_text());
  if (!read) abort_on_carried_data("bundled forever_guide_30_60.json must be valid", read.error());
  return std::move(*read);
}

// Prefers the cache file in the data folder. It must be readable, parse, carry the expected guide
// id and contain the marker step; if any of these fails, the carried guide is used without an
// error. The second field of the result says which source was taken.
LoadedGuideDataset load_builtin_dataset(const std::filesystem::path& data_dir) {
  if (auto text = files::read_file(data_dir / kGuideCacheFileName)) {
    if (auto cache = json::from_text<GuideDataset>(*text)) {
      const bool has_step = std::any_of(cache->steps.begin(), cache->steps.end(),
                                        [](const GuideStep& step) { return step.id == kGuideCacheStepId; });
      if (cache->id == kGuideId && has_step) return {merge_guide_expansion(std::move(*cache)), "live-cache"};
    }
  }
  return {merge_guide_expansion(carried_base_dataset()), "bundled"};
}

GuideDataset join_guide_expansion(GuideDataset dataset, BundledGuideExpansion expansion,
                                  const std::vector<GuideClassPlan>& class_guides) {
  // Base entries that the expansion also has are dropped before its own are appended, so its
  // version replaces them. Steps whose id starts with "s1-3" and the path
  // "dungeon-forever-endgame" go even without a counterpart.
  drop_ids(dataset.steps, ids_of(expansion.steps), [](const std::string& id) { return id.starts_with("s1-3"); });
  drop_ids(dataset.chapters, ids_of(expansion.chapters), [](const std::string&) { return false; });
  drop_ids(dataset.paths, ids_of(expansion.paths),
           [](const std::string& id) { return id == "dungeon-forever-endgame"; });
  // Moves the elements, leaving emptied entries in the expansion; the id sets above therefore have
  // to be built first.
  auto append = [](auto& to, auto& from) { to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end())); };
  append(dataset.chapters, expansion.chapters);
  append(dataset.paths, expansion.paths);
  append(dataset.steps, expansion.steps);
  dataset.class_guides = class_guides;
  const std::string& title = dataset.title;
  // A title that still names the range 1-30, with a hyphen or an en dash, or does not mention 60
  // no longer fits the joined guide. "Guide 1-60" is kept.
  if (title.find("1-30") != std::string::npos || title.find("1\u201330") != std::string::npos ||
      title.find("60") == std::string::npos) {
    dataset.title = std::string(kJoinedGuideTitle);
  }
  return dataset;
}

GuideDataset merge_guide_expansion(GuideDataset dataset) {
  // Preparation runs after the join, so names and levels are worked out over both parts together.
  return prepare_guide_dataset(join_guide_expansion(std::move(dataset), carried_expansion(), builtin_class_guides()));
}

GuideDataset prepare_pack_dataset(GuideDataset dataset) {
  // A pack that brings its own class plans keeps them.
  if (dataset.class_guides.empty()) dataset.class_guides = builtin_class_guides();
  return prepare_guide_dataset(std::move(dataset));
}

// Fills the gaps of a dataset in six passes. Pass 2 checks the objective ids set by pass 1, the
// index of pass 3 needs the ids from both, and pass 6 walks routes using the levels of pass 5.
GuideDataset prepare_guide_dataset(GuideDataset dataset) {
  // 1. Objective quest ids from their links.
  for (auto& step : dataset.steps) {
    if (!step.quest_objectives) continue;
    for (auto& objective : *step.quest_objectives) {
      if (!objective.quest_id && objective.source_url) objective.quest_id = parse_quest_id_from_url(*objective.source_url);
    }
  }
  // 2. Step quest ids from the links of the step's locations.
  for (auto& step : dataset.steps) fill_step_ids_from_locations(step);
  // 3. The quest-name index.
  QuestNameIndex index;
  // The whole index is built before any lookup, so a step can get its id from one further down. An
  // accept step "Accept The Hunt from Bob" with id 747 lets "Turn in The Hunt to Ann" find 747.
  for (const auto& step : dataset.steps) {
    if (!step.quest_objectives) continue;
    for (const auto& objective : *step.quest_objectives) {
      if (objective.quest_id) index_quest_name(index, objective.quest, *objective.quest_id);
    }
  }
  for (const auto& step : dataset.steps) {
    auto id = own_quest_id(step);
    if (!id) continue;
    if (auto name = quest_name_from_step_text(step.category, step.text)) index_quest_name(index, *name, *id);
  }
  // 4. Quest ids from quest names.
  if (!index.entries.empty()) {
    for (auto& step : dataset.steps) {
      if (step.quest_objectives) {
        for (auto& objective : *step.quest_objectives) {
          if (!objective.quest_id) objective.quest_id = lookup_quest_name(index, objective.quest);
        }
      }
      // Steps that have ids keep them, and an objectives step is not matched by its text.
      if (step.quest_id || has_quest_ids(step) || (step.category != "turn-in" && step.category != "accept")) continue;
      if (auto name = quest_name_from_step_text(step.category, step.text)) step.quest_id = lookup_quest_name(index, *name);
    }
  }
  // 5. Default target levels and essential flags.
  for (auto& step : dataset.steps) fill_level_and_essential(step);
  // 6. The level map of the default routes, then a level for every step.
  fill_target_levels(dataset);
  return dataset;
}

// Reads the number directly after the first occurrence of the phrase and accepts 1 to 60: "reach
// level 12." gives 12, while 0 and 61 give nothing. The comparison is exact, so callers pass
// lower-cased text with a lower-case phrase.
std::optional<std::uint32_t> level_after_phrase(std::string_view text, std::string_view phrase) {
  const auto at = text.find(phrase);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (std::size_t i = at + phrase.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Stops long digit runs before the 64-bit value could overflow.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (digits == 0 || value < 1 || value > 60) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> reach_level_of_step(const GuideStep& step) {
  auto level = level_after_phrase(ascii_lower(step.text), "reach level ");
  // Level 1 is not treated as a goal, so a result lies between 2 and 60.
  if (level && *level < 2) return std::nullopt;
  return level;
}

std::optional<std::uint32_t> train_level_of_step(const GuideStep& step) {
  if (auto level = level_after_phrase(ascii_lower(step.text), "train level ")) return level;
  // For training steps the section heading serves when the text names no level.
  if (step.category == "train") return level_after_phrase(ascii_lower(step.section), "level ");
  return std::nullopt;
}

// Produces the key form of a quest name. Entering and looking up both pass through here, so a
// change affects both sides alike. "The  Hunt — Part 1." becomes "the hunt": the final dot goes,
// letters are lowered, the part after the spaced dash is cut and runs of spaces shrink to one.
std::string normalize_quest_name(std::string_view raw) {
  std::string text = trimmed(plain_apostrophes(raw));
  while (!text.empty() && text.back() == '.') text.pop_back();
  text = ascii_lower(text);
  if (auto at = text.find(" \u2014 "); at != std::string::npos) text.resize(at);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (end > i) {
      if (!out.empty()) out += ' ';
      out.append(text, i, end - i);
    }
    i = end;
  }
  return out;
}

// Removes a trailing part number such as " (1/3)". The slash is required, so "the hunt (group)"
// stays whole.
std::string strip_quest_part_suffix(std::string_view text) {
  if (!text.ends_with(')')) return std::string(text);
  const auto open = text.rfind(" (");
  if (open == std::string_view::npos) return std::string(text);
  // Two characters are skipped at the front and the closing bracket at the end: in "the hunt
  // (1/3)" the bracket group starts at 8, and three characters from 10 give "1/3".
  const std::string_view inside = text.substr(open + 2, text.size() - open - 3);
  if (inside.find('/') == std::string_view::npos) return std::string(text);
  return trimmed(text.substr(0, open));
}

// Takes the quest name out of a step's sentence: what follows the phrase, up to the earliest
// separator. "Turn in The Hunt to Bob" gives "the hunt". Other categories, or text without the
// phrase, give nothing.
std::optional<std::string> quest_name_from_step_text(std::string_view category, std::string_view text) {
  std::string_view phrase;
  std::vector<std::string_view> separators;
  if (category == "turn-in") {
    phrase = "turn in ";
    separators = {" to ", " at ", " in ", " for ", " ("};
  } else if (category == "accept") {
    phrase = "accept ";
    separators = {" from ", " by ", " at ", " on the ", " in ", " ("};
  } else {
    return std::nullopt;
  }
  const std::string lowered = ascii_lower(plain_apostrophes(text));
  const auto at = lowered.find(phrase);
  if (at == std::string::npos) return std::nullopt;
  std::string rest = trimmed(std::string_view(lowered).substr(at + phrase.size()));
  std::size_t cut = std::string::npos;
  // npos is the largest value, so min ignores separators that do not occur. The full stop is tried
  // only when none of them did.
  for (auto separator : separators) cut = std::min(cut, rest.find(separator));
  if (cut == std::string::npos) cut = rest.find('.');
  if (cut != std::string::npos) rest.resize(cut);
  std::string name = normalize_quest_name(rest);
  if (name.empty()) return std::nullopt;
  return name;
}

void index_quest_name(QuestNameIndex& index, std::string_view name, std::uint32_t id) {
  if (id == 0) return;
  const std::string key = normalize_quest_name(name);
  if (key.empty()) return;
  enter_key(index, key, id);
  // The name is also entered without its part number, because names taken from step text are cut
  // at " (" and would miss the longer key. Parts with different ids make the short key ambiguous,
  // while the full keys stay usable.
  const std::string stripped = strip_quest_part_suffix(key);
  if (stripped != key && !stripped.empty()) enter_key(index, stripped, id);
}

std::optional<std::uint32_t> lookup_quest_name(const QuestNameIndex& index, std::string_view name) {
  const std::string key = normalize_quest_name(name);
  // An exact match ends the search even when it is ambiguous; the result is then empty and the
  // shorter form is not tried.
  if (auto found = find_key(index, key)) return *found;
  if (auto found = find_key(index, strip_quest_part_suffix(key))) return *found;
  return std::nullopt;
}

}  // namespace corvanthe
