#include "guide/route.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "common/text.hpp"
#include "guide/class_guides.hpp"

namespace corvanthe {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

struct RaceClasses {
  std::string_view race;
  std::array<std::string_view, 8> classes;
};

constexpr std::array<RaceClasses, 9> kRaceClasses{{
    {"orc", {"hunter", "mage", "rogue", "shaman", "warlock", "warrior"}},
    {"troll", {"hunter", "mage", "priest", "rogue", "shaman", "warlock", "warrior"}},
    {"human", {"hunter", "mage", "paladin", "priest", "rogue", "warlock", "warrior"}},
    {"dwarf", {"hunter", "mage", "paladin", "priest", "rogue", "shaman", "warlock", "warrior"}},
    {"gnome", {"hunter", "mage", "priest", "rogue", "warlock", "warrior"}},
    {"tauren", {"druid", "hunter", "shaman", "warrior"}},
    {"undead", {"mage", "paladin", "priest", "rogue", "warlock", "warrior"}},
    {"skyborne", {"druid", "hunter", "mage", "rogue", "shaman", "warrior"}},
    {"nightelf", {"druid", "hunter", "mage", "priest", "rogue", "warrior"}},
}};

struct ClassSpec {
  std::string_view class_id;
  std::string_view spec;
};

constexpr std::array<ClassSpec, 9> kDefaultSpecs{{{"warrior", "arms"},
                                                 {"paladin", "ret"},
                                                 {"druid", "feral"},
                                                 {"hunter", "bm"},
                                                 {"mage", "frost"},
                                                 {"priest", "shadow"},
                                                 {"rogue", "combat"},
                                                 {"shaman", "enhancement"},
                                                 {"warlock", "affliction"}}};

bool offers_prot(std::string_view class_id) { return class_id == "warrior" || class_id == "paladin"; }

std::optional<std::uint32_t> objective_quest_id(const GuideQuestObjective& objective) {
  if (objective.quest_id) return *objective.quest_id;
  if (objective.source_url) return parse_quest_id_from_url(*objective.source_url);
  return std::nullopt;
}

// Index of the first route step with `id`, or the route's size.
std::size_t find_step(const GuideRoute& route, std::string_view id) {
  for (std::size_t i = 0; i < route.size(); ++i) {
    if (route[i]->id == id) return i;
  }
  return route.size();
}

struct AnchorPlacer {
  GuideRoute& route;
  const std::unordered_map<std::string, std::string>& anchors;
  std::unordered_set<std::string> placed;
  std::unordered_set<std::string> in_progress;

  void place(const std::string& id) {
    if (placed.contains(id) || in_progress.contains(id)) return;
    auto anchor = anchors.find(id);
    if (anchor == anchors.end()) return;
    in_progress.insert(id);
    place(anchor->second);
    const std::size_t at = find_step(route, id);
    if (at < route.size() && find_step(route, anchor->second) < route.size()) {
      const GuideStep* step = route[at];
      route.erase(route.begin() + static_cast<std::ptrdiff_t>(at));
      const std::size_t target = find_step(route, anchor->second);
      if (target < route.size()) {
        route.insert(route.begin() + static_cast<std::ptrdiff_t>(target + 1), step);
      } else {
        route.push_back(step);  // the step was its own anchor
      }
    }
    in_progress.erase(id);
    placed.insert(id);
  }
};

}  // namespace

std::string start_leg(std::string_view start) {
  if (start == "tauren") return "mulgore";
  if (start.empty()) return "durotar";
  return std::string(start);
}

std::string default_spec(std::string_view class_id) {
  for (const auto& row : kDefaultSpecs) {
    if (row.class_id == class_id) return std::string(row.spec);
  }
  return {};
}

std::string effective_spec(std::string_view class_id, std::string_view chosen) {
  if (offers_prot(class_id) && chosen == "prot") return "prot";
  return default_spec(class_id);
}

bool spec_valid_for_class(std::string_view class_id, std::string_view spec) {
  if (spec.empty()) return true;
  const std::string fallback = default_spec(class_id);
  if (fallback.empty()) return false;
  return spec == fallback || (offers_prot(class_id) && spec == "prot");
}

std::optional<std::string> normalize_race_key(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string key = ascii_lower(trim(*text));
  if (key == "scourge" || key == "forsaken") return "undead";
  if (key == "night elf") return "nightelf";
  for (const auto& row : kRaceClasses) {
    if (row.race == key) return key;
  }
  return std::nullopt;
}

bool class_allowed_for_race(std::string_view race, std::string_view class_id) {
  if (class_id.empty()) return false;
  for (const auto& row : kRaceClasses) {
    if (row.race != race) continue;
    return std::find(row.classes.begin(), row.classes.end(), class_id) != row.classes.end();
  }
  return false;
}

bool route_settings_complete(const GuideRouteSettings* settings) {
  if (!settings) return false;
  const auto& s = *settings;
  if (!class_allowed_for_race(s.race, s.class_id)) return false;
  const bool any_start = s.race == "nightelf" || s.race == "human" || s.race == "dwarf" || s.race == "gnome" ||
                         (s.race == "skyborne" && s.class_id == "mage");
  if (any_start) return !is_blank(s.start);
  if (s.race == "skyborne") {
    static constexpr std::array<std::string_view, 5> kSkyborneStarts{"tauren", "durotar", "elwynn", "dunmorogh",
                                                                     "teldrassil"};
    return std::find(kSkyborneStarts.begin(), kSkyborneStarts.end(), s.start) != kSkyborneStarts.end();
  }
  return s.start == "tauren" || s.start == "durotar";
}

bool audience_matches(const GuideAudience* audience, const GuideRouteSettings& settings) {
  if (!audience) return true;
  const auto& a = *audience;
  if (a.any_of) {
    for (const auto& entry : *a.any_of) {
      if (audience_matches(&entry, settings)) return true;
    }
    return false;
  }
  if (a.starts && !contains(*a.starts, settings.start)) return false;
  if (a.legs && !contains(*a.legs, start_leg(settings.start))) return false;
  if (a.races && !contains(*a.races, settings.race)) return false;
  if (a.classes && !contains(*a.classes, settings.class_id)) return false;
  if (a.specs && !contains(*a.specs, effective_spec(settings.class_id, settings.spec))) return false;
  if (a.exclude_classes && contains(*a.exclude_classes, settings.class_id)) return false;
  return true;
}

GuideRoute build_route(const GuideRouteSettings* settings, const std::vector<GuideStep>& steps) {
  GuideRoute route;
  if (!route_settings_complete(settings)) return route;
  for (const auto& step : steps) {
    if (audience_matches(step.audience, *settings)) route.push_back(&step);
  }

  std::unordered_map<std::string, std::string> anchors;
  std::vector<std::string> todo;
  for (const GuideStep* step : route) {
    if (!step->order_after) continue;
    for (const auto& rule : *step->order_after) {
      if (!audience_matches(rule.audience, *settings)) continue;
      if (anchors.insert_or_assign(step->id, rule.step_id).second) todo.push_back(step->id);
      break;
    }
  }
  AnchorPlacer placer{route, anchors, {}, {}};
  for (const auto& id : todo) placer.place(id);

  std::vector<std::pair<std::string, std::string>> befores;
  for (const GuideStep* step : route) {
    if (step->order_before) befores.emplace_back(step->id, *step->order_before);
  }
  for (const auto& [id, target] : befores) {
    if (id == target || find_step(route, target) == route.size()) continue;
    const std::size_t at = find_step(route, id);
    if (at == route.size()) continue;
    const GuideStep* step = route[at];
    route.erase(route.begin() + static_cast<std::ptrdiff_t>(at));
    const std::size_t to = find_step(route, target);
    route.insert(route.begin() + static_cast<std::ptrdiff_t>(to), step);
  }
  return route;
}

const GuideRoute& GuideRouteCache::route(const GuideRouteSettings& settings) {
  for (const auto& [key, route] : routes_) {
    if (key == settings) return route;
  }
  return routes_.emplace_back(settings, build_route(&settings, *steps_)).second;
}

const GuideSpecPlan* spec_plan_for(std::string_view class_id, std::string_view chosen) {
  for (const auto& plan : builtin_class_guides()) {
    if (plan.class_id != class_id) continue;
    if (plan.specs.empty()) return nullptr;
    const std::string wanted = effective_spec(class_id, chosen);
    for (const auto& spec : plan.specs) {
      if (spec.id == wanted) return &spec;
    }
    return &plan.specs.front();
  }
  return nullptr;
}

std::optional<std::uint32_t> parse_quest_id_from_url(std::string_view text) {
  const auto at = text.find("quest=");
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (std::size_t i = at + 6; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (digits == 0 || value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::unordered_set<std::uint32_t> progress_only_quest_ids(const GuideStep& step, const GuideRouteSettings* settings) {
  std::unordered_set<std::uint32_t> progress;
  std::unordered_set<std::uint32_t> other;
  if (!step.quest_objectives) return progress;
  for (const auto& objective : *step.quest_objectives) {
    if (settings && !audience_matches(objective.audience, *settings)) continue;
    const auto id = objective_quest_id(objective);
    if (!id) continue;
    (objective.action == "progress" ? progress : other).insert(*id);
  }
  for (auto id : other) progress.erase(id);
  return progress;
}

std::vector<std::uint32_t> step_quest_ids(const GuideStep& step, const GuideRouteSettings& settings) {
  std::unordered_set<std::uint32_t> excluded;
  if (step.category == "objectives") excluded = progress_only_quest_ids(step, &settings);
  std::vector<std::uint32_t> out;
  auto add = [&](std::uint32_t id) {
    if (id == 0 || excluded.contains(id)) return;
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  if (step.quest_id) add(*step.quest_id);
  if (step.quest_ids) {
    for (auto id : *step.quest_ids) add(id);
  }
  if (step.quest_objectives) {
    for (const auto& objective : *step.quest_objectives) {
      if (objective.action == "progress" || !audience_matches(objective.audience, settings)) continue;
      if (auto id = objective_quest_id(objective)) add(*id);
    }
  }
  return out;
}

}  // namespace corvanthe
