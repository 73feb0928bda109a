#include "guide/quest_sync.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_set>

#include "common/text.hpp"
#include "guide/character_ids.hpp"
#include "guide/dataset.hpp"
#include "guide/route.hpp"
#include "guide/status.hpp"

namespace corvanthe {
namespace {

using QuestSet = std::unordered_set<std::uint32_t>;

constexpr std::array<std::string_view, 26> kStopWords = {
    "kill",  "loot",  "collect", "gather",   "find",     "from",    "near",    "around", "inside",
    "outside", "north", "south",  "east",     "west",     "northern", "southern", "eastern", "western",
    "during", "first", "loop",    "with",     "then",     "into",    "their",   "your"};

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

bool is_open(const GuideStatusMap& progress, const GuideStep& step) { return !step_status(progress, step); }


std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + separator.size());
  }
  return pieces;
}

std::vector<const GuideQuestObjective*> applicable_objectives(const GuideStep& step,
                                                              const GuideRouteSettings& settings) {
  std::vector<const GuideQuestObjective*> out;
  if (!step.quest_objectives) return out;
  for (const auto& objective : *step.quest_objectives) {
    if (objective.action != "progress" && audience_matches(objective.audience, settings)) out.push_back(&objective);
  }
  return out;
}

const GuideLevelTraining* training_row(const GuideRouteSettings& settings, const std::string& spec, std::uint32_t level) {
  const GuideSpecPlan* plan = spec_plan_for(settings.class_id, spec);
  if (!plan) return nullptr;
  for (const auto& row : plan->training) {
    if (row.level == level) return &row;
  }
  return nullptr;
}

// Removes both apostrophes and splits at every byte that is not an ASCII letter.
std::vector<std::string> stems_of(std::string_view piece) {
  std::string cleaned;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '\'') continue;
    if (piece.substr(i).starts_with("\u2019")) {
      i += 2;
      continue;
    }
    cleaned += piece[i];
  }
  std::vector<std::string> stems;
  std::string word;
  const auto flush = [&] {
    if (word.empty()) return;
    std::string stem = word;
    if (stem.ends_with("es")) {
      stem.resize(stem.size() - 2);
    } else if (stem.ends_with("s")) {
      stem.pop_back();
    }
    if (stem.size() > 3 && !is_stop_word(word) && !is_stop_word(stem) &&
        std::find(stems.begin(), stems.end(), stem) == stems.end()) {
      stems.push_back(stem);
    }
    word.clear();
  };
  for (const char c : cleaned) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += c;
    } else {
      flush();
    }
  }
  flush();
  return stems;
}

bool partial_text_satisfied(const std::string& objectives_text, const std::vector<std::string>& requirements) {
  std::vector<std::string> lines;
  for (const auto piece : split_on(objectives_text, ";")) {
    std::string line = ascii_lower(trim(piece));
    if (!line.empty()) lines.push_back(std::move(line));
  }
  if (lines.empty() || requirements.empty()) return false;
  std::size_t matched = 0;
  for (const auto& requirement : requirements) {
    const std::string lowered = ascii_lower(requirement);
    for (const auto piece : split_on(lowered, " and ")) {
      const auto stems = stems_of(piece);
      if (stems.empty()) continue;
      std::vector<std::string> matching;
      for (const auto& line : lines) {
        if (std::any_of(stems.begin(), stems.end(), [&](const auto& s) { return line.find(s) != std::string::npos; })) {
          matching.push_back(line);
        }
      }
      if (matching.empty()) continue;
      if (!objective_text_shows_complete(matching)) return false;
      ++matched;
    }
  }
  return matched > 0;
}

bool objectives_evidence(const GuideStep& step, const GuideRouteSettings& settings, const std::vector<std::uint32_t>& ids,
                         const QuestSet& completed, const std::map<std::uint32_t, const GuideActiveQuestLive*>& log) {
  const auto objectives = applicable_objectives(step, settings);
  if (objectives.empty()) {
    return std::all_of(ids.begin(), ids.end(), [&](std::uint32_t id) {
      if (completed.contains(id)) return true;
      auto at = log.find(id);
      return at != log.end() && at->second->complete;
    });
  }
  for (const GuideQuestObjective* objective : objectives) {
    if (!objective->quest_id) return false;
    const std::uint32_t id = *objective->quest_id;
    if (completed.contains(id)) continue;
    const auto at = log.find(id);
    const GuideActiveQuestLive* entry = at == log.end() ? nullptr : at->second;
    if (objective->action == "start") {
      if (!entry) return false;
    } else if (objective->action == "partial") {
      if (!entry) return false;
      if (entry->complete) continue;
      if (!entry->objectives_text || !partial_text_satisfied(*entry->objectives_text, objective->requirements)) {
        return false;
      }
    } else if (!entry || !entry->complete) {
      return false;
    }
  }
  return true;
}

bool set_unless_done(GuideStatusMap& progress, const GuideStep& step, std::size_t& count, std::string_view status) {
  if (step_status(progress, step) == "done") return false;
  progress[step.id] = std::string(status);
  ++count;
  return true;
}

bool hearthstone_done(const GuideStep& step, const GuideText& bind_location) {
  const std::string text = ascii_lower(step.text);
  constexpr std::string_view phrase = "set your hearthstone to ";
  const auto at = text.find(phrase);
  if (at == std::string::npos) return false;
  std::string_view rest = std::string_view(text).substr(at + phrase.size());
  rest = rest.substr(0, rest.find_first_of(".,;"));
  const std::string_view place = trim(rest);
  if (place.empty() || !bind_location) return false;
  return ascii_lower(*bind_location).find(place) != std::string::npos;
}

}  // namespace

bool objective_text_shows_complete(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    // Tokens end at Unicode white space and at "(", ")" and ":".
    std::vector<std::string> tokens;
    std::string token;
    for (std::size_t i = 0; i < line.size();) {
      const auto lead = static_cast<unsigned char>(line[i]);
      std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      len = std::min(len, line.size() - i);
      const std::string_view ch = std::string_view(line).substr(i, len);
      i += len;
      if (ch == "(" || ch == ")" || ch == ":" || trim(ch).empty()) {
        if (!token.empty()) tokens.push_back(std::move(token));
        token.clear();
      } else {
        token.append(ch);
      }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    for (const auto& t : tokens) {
      const auto slash = t.find('/');
      if (slash == std::string::npos) continue;
      const auto have = parse_guide_u32(std::string_view(t).substr(0, slash));
      const auto need = parse_guide_u32(std::string_view(t).substr(slash + 1));
      if (!have || !need || *need == 0) continue;
      if (*have >= *need) return true;
      break;
    }
  }
  return false;
}

std::size_t catch_up_route(GuideCharacterRecord& character, std::uint32_t level,
                           const std::optional<GuideCompanionLive>& live, const std::vector<GuideStep>& steps) {
  GuideRouteCache routes(steps);
  return catch_up_route(character, level, live, routes);
}

std::size_t catch_up_route(GuideCharacterRecord& character, std::uint32_t level,
                           const std::optional<GuideCompanionLive>& live, GuideRouteCache& routes) {
  if (level < 3 || !route_settings_complete(character.settings ? &*character.settings : nullptr)) return 0;
  const GuideRouteSettings settings = *character.settings;
  const GuideRoute& route = routes.route(settings);
  if (route.empty()) return 0;
  const std::string spec = effective_spec(settings.class_id, settings.spec);
  GuideStatusMap& progress = character.progress;
  std::size_t i = 0;
  while (i < route.size() && !is_open(progress, *route[i])) ++i;
  if (i == route.size()) return 0;
  const std::uint64_t ahead = route[i]->target_level ? std::uint64_t{*route[i]->target_level} + 2 : 3;
  if (level < ahead) return 0;
  std::size_t j = 0;
  while (j < route.size() && (route[j]->path || route[j]->target_level.value_or(1) < level - 1)) ++j;
  if (j <= i) return 0;

  QuestSet completed, logged;
  if (live) {
    completed.insert(live->completed_quest_ids.begin(), live->completed_quest_ids.end());
    for (const auto& quest : live->active_quests) logged.insert(quest.quest_id);
  }
  const GuideStep* kept = nullptr;
  for (std::size_t k = i; k < j; ++k) {
    const GuideStep& step = *route[k];
    if (step.category != "train" || !is_open(progress, step)) continue;
    const auto n = train_level_of_step(step);
    if (!n || *n > level) continue;
    if (const GuideLevelTraining* row = training_row(settings, spec, *n); row && row->priority == "essential") {
      kept = &step;
    }
  }
  std::size_t count = 0;
  for (std::size_t k = i; k < j; ++k) {
    const GuideStep& step = *route[k];
    if (&step == kept || !is_open(progress, step)) continue;
    const auto ids = step_quest_ids(step, settings);
    if (!ids.empty() && std::all_of(ids.begin(), ids.end(), [&](auto id) { return completed.contains(id); })) {
      progress[step.id] = "done";
    } else if (!ids.empty() && std::any_of(ids.begin(), ids.end(), [&](auto id) { return logged.contains(id); })) {
      continue;
    } else if (step.essential != true) {
      progress[step.id] = "skipped";
    } else if (std::uint64_t{level} > (step.target_level ? std::uint64_t{*step.target_level} + 8 : 9) &&
               ascii_lower(step.text).find("flight path") != std::string::npos) {
      progress[step.id] = "deferred";
    } else {
      continue;
    }
    ++count;
  }
  return count;
}

std::size_t sync_route_from_quests(GuideCharacterRecord& character, const GuideCompanionLive& live,
                                   const std::vector<GuideStep>& steps, bool requested) {
  GuideRouteCache routes(steps);
  return sync_route_from_quests(character, live, routes, requested);
}

std::size_t sync_route_from_quests(GuideCharacterRecord& character, const GuideCompanionLive& live,
                                   GuideRouteCache& routes, bool requested) {
  if (!route_settings_complete(character.settings ? &*character.settings : nullptr)) return 0;
  const GuideRouteSettings settings = *character.settings;
  const std::string spec = effective_spec(settings.class_id, settings.spec);
  const GuideRoute& route = routes.route(settings);
  if (route.empty()) return 0;
  const QuestSet completed(live.completed_quest_ids.begin(), live.completed_quest_ids.end());
  std::map<std::uint32_t, const GuideActiveQuestLive*> log;
  for (const auto& quest : live.active_quests) log.try_emplace(quest.quest_id, &quest);
  if (completed.empty() && log.empty() && !live.bind_location && live.level < 2) return 0;

  GuideStatusMap& progress = character.progress;
  std::size_t count = 0;
  std::vector<std::size_t> evidence;
  const auto all_completed = [&](const std::vector<std::uint32_t>& ids) {
    return std::all_of(ids.begin(), ids.end(), [&](auto id) { return completed.contains(id); });
  };

  for (std::size_t k = 0; k < route.size(); ++k) {
    const GuideStep& step = *route[k];
    const auto status = step_status(progress, step);
    if (status == "skipped" || status == "deferred") continue;
    const auto ids = step_quest_ids(step, settings);
    if (!ids.empty()) {
      bool has = false;
      if (step.category == "objectives") {
        has = all_completed(ids) || objectives_evidence(step, settings, ids, completed, log);
      } else if (step.category == "accept") {
        has = std::all_of(ids.begin(), ids.end(), [&](auto id) { return completed.contains(id) || log.contains(id); });
      } else {
        has = all_completed(ids);
      }
      if (!has) continue;
      if (!step.path) evidence.push_back(k);
      set_unless_done(progress, step, count, "done");
      continue;
    }
    if (step.category == "train") {
      const auto n = train_level_of_step(step);
      if (n && *n <= live.level) {
        if (const GuideLevelTraining* row = training_row(settings, spec, *n); row && row->priority == "skip-visit") {
          set_unless_done(progress, step, count, "skipped");
        }
      }
      continue;
    }
    if (const auto n = reach_level_of_step(step)) {
      if (live.level >= *n) set_unless_done(progress, step, count, "done");
      continue;
    }
    if (hearthstone_done(step, live.bind_location)) set_unless_done(progress, step, count, "done");
  }

  std::optional<std::size_t> anchor;
  for (std::size_t e = 0; e < evidence.size(); ++e) {
    const std::size_t p = evidence[e];
    const bool corroborated = p < 26 || (e > 0 && p - evidence[e - 1] < 41) ||
                              (e + 1 < evidence.size() && evidence[e + 1] - p < 41);
    if (corroborated) anchor = p;
  }
  if (anchor && *anchor > 0) {
    const std::size_t a = *anchor;
    const GuideStep& anchor_step = *route[a];
    for (std::size_t k = 0; k < a; ++k) {
      const GuideStep& step = *route[k];
      if (step.path || !is_open(progress, step)) continue;
      const auto ids = step_quest_ids(step, settings);
      const bool same_section = step.section == anchor_step.section;
      const std::size_t distance = a - k;
      if (ids.empty()) {
        const auto n = reach_level_of_step(step);
        if (n && *n > live.level && same_section) continue;
        progress[step.id] = "done";
        ++count;
        continue;
      }
      if (step.category == "objectives") {
        const auto objectives = applicable_objectives(step, settings);
        if (!objectives.empty() && std::all_of(objectives.begin(), objectives.end(), [](const auto* o) {
              return o->action == "start" || o->action == "follow" || o->action == "partial";
            })) {
          progress[step.id] = "done";
          ++count;
          continue;
        }
      }
      if (!requested && distance <= 25) continue;
      if (std::any_of(ids.begin(), ids.end(), [&](auto id) { return log.contains(id); })) continue;
      if (distance > 25 || (distance >= 6 && !same_section)) {
        progress[step.id] = "skipped";
        ++count;
      }
    }
  }

  if (live.level > 11) {
    const auto first_open = std::find_if(route.begin(), route.end(), [&](const GuideStep* s) { return is_open(progress, *s); });
    if (first_open != route.end()) {
      const std::uint64_t threshold = std::uint64_t{(*first_open)->target_level.value_or(1)} + (requested ? 2 : 3);
      if (live.level >= threshold) {
        if (!progress.empty()) push_undo_snapshot(character);
        count += catch_up_route(character, live.level, live, routes);
      }
    }
  }
  return count;
}

}  // namespace corvanthe
