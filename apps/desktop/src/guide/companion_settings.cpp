/*
 * Proposes route settings by deciding race, class, spec and start in that order, each step relying
 * on the ones before. Stored choices come first where they are valid, then what the companion
 * reported, then a default. When the start is still open, the quest log is compared with the two
 * candidate routes.
 */
#include "guide/companion_settings.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "common/text.hpp"
#include "guide/route.hpp"

namespace corvanthe {
namespace {

// Compared with the lower-cased class file, so "WARRIOR" matches, while the "UNKNOWN" recorded for
// a missing class matches none and leaves the class undecided.
constexpr std::array<std::string_view, 9> kClassKeys = {"druid",  "hunter", "mage",    "paladin", "priest",
                                                        "rogue",  "shaman", "warlock", "warrior"};
constexpr std::array<std::string_view, 5> kRouteRaces = {"tauren", "orc", "troll", "undead", "skyborne"};

bool is_route_race(std::string_view race) {
  return std::find(kRouteRaces.begin(), kRouteRaces.end(), race) != kRouteRaces.end();
}

// The quest ids on the route for these settings, as a set for quick membership tests.
std::unordered_set<std::uint32_t> route_quests(const GuideRouteSettings& settings, GuideRouteCache& routes) {
  std::unordered_set<std::uint32_t> ids;
  for (const GuideStep* step : routes.route(settings)) {
    for (const std::uint32_t id : step_quest_ids(*step, settings)) ids.insert(id);
  }
  return ids;
}

}  // namespace

std::optional<GuideRouteSettings> settings_from_companion(const std::optional<GuideRouteSettings>& settings,
                                                          const GuideCompanionLive& live,
                                                          const std::vector<GuideStep>& steps) {
  // This cache lives for one call; a caller with several characters can pass its own to the other
  // overload and share it.
  GuideRouteCache routes(steps);
  return settings_from_companion(settings, live, routes);
}

std::optional<GuideRouteSettings> settings_from_companion(const std::optional<GuideRouteSettings>& settings,
                                                          const GuideCompanionLive& live, GuideRouteCache& routes) {
  std::optional<std::string> class_key;
  const std::string lowered = ascii_lower(trim(live.class_file));
  for (const auto key : kClassKeys) {
    if (lowered == key) class_key = std::string(key);
  }

  std::string race;
  // A stored race that is not in the list is ignored, and the reported one is tried next.
  if (settings && is_route_race(settings->race)) {
    race = settings->race;
  } else if (auto key = normalize_race_key(live.race_key ? std::optional<std::string_view>(*live.race_key)
                                                          : std::nullopt)) {
    race = *key;
  } else if (!class_key) {
    return std::nullopt;
  } else {
    // Without a race the class can still settle it, when exactly one race allows that class.
    std::vector<std::string_view> allowed;
    for (const auto candidate : kRouteRaces) {
      if (class_allowed_for_race(candidate, *class_key)) allowed.push_back(candidate);
    }
    if (allowed.size() == 1) {
      race = std::string(allowed.front());
    } else {
      // Several races remain. If a class is already stored there is nothing to add; otherwise a
      // partial proposal goes out with class and default spec, leaving race and start empty.
      if (settings && !settings->class_id.empty()) return std::nullopt;
      return GuideRouteSettings{.race = "", .class_id = *class_key, .start = "", .spec = default_spec(*class_key)};
    }
  }

  std::string class_id;
  // The stored class is kept only if the race allows it; the reported class must pass the same
  // test.
  if (settings && class_allowed_for_race(race, settings->class_id)) {
    class_id = settings->class_id;
  } else if (class_key && class_allowed_for_race(race, *class_key)) {
    class_id = *class_key;
  } else {
    return std::nullopt;
  }
  const std::string spec = effective_spec(class_id, settings ? settings->spec : std::string());

  std::string start;
  if (settings && (settings->start == "tauren" || settings->start == "durotar")) {
    start = settings->start;
  } else {
    // Completed and active quests both count as signs of where the character has been questing.
    std::unordered_set<std::uint32_t> evidence(live.completed_quest_ids.begin(), live.completed_quest_ids.end());
    for (const auto& quest : live.active_quests) evidence.insert(quest.quest_id);
    if (!evidence.empty()) {
      // The two routes differ in nothing but the start.
      const auto tauren = route_quests({race, class_id, "tauren", spec}, routes);
      const auto durotar = route_quests({race, class_id, "durotar", spec}, routes);
      std::size_t t = 0, d = 0;
      for (const std::uint32_t id : evidence) {
        const bool in_t = tauren.contains(id), in_d = durotar.contains(id);
        // Quests on both routes or on neither say nothing about the start. With 1 and 2 on the
        // tauren route, 2 and 3 on the durotar route, and 1, 2 and 3 in the log, each side scores
        // one.
        if (in_t && !in_d) ++t;
        if (in_d && !in_t) ++d;
      }
      if (t > d) start = "tauren";
      if (d > t) start = "durotar";
    }
    // No evidence, or a tie as in that case, falls back to the start that goes with the race.
    if (start.empty()) start = (race == "tauren" || race == "skyborne") ? "tauren" : "durotar";
  }
  return GuideRouteSettings{.race = race, .class_id = class_id, .start = start, .spec = spec};
}

}  // namespace corvanthe
