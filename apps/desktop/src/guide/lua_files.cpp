#include "guide/lua_files.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/files.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "guide/route.hpp"
#include "guide/runtime.hpp"
#include "ota_ui/ota_ui.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

// The data text is built in one buffer of this size reserved up front.
constexpr std::size_t kDataBufferReserve = 900'000;
constexpr std::size_t kStepsPerChunk = 120;

void put_quoted(std::string& out, std::string_view text) { out += lua_quote(text); }

// A map percentage with exactly one digit after the point, the nearest to the stored
// double (an exact tie goes to the even digit).
std::string one_decimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

template <class T, class Fn>
void put_joined(std::string& out, const std::vector<T>& items, Fn&& put) {
  bool first = true;
  for (const T& item : items) {
    if (!first) out += ',';
    first = false;
    put(item);
  }
}

void put_ids(std::string& out, const std::vector<std::uint32_t>& ids) {
  out += '{';
  put_joined(out, ids, [&](std::uint32_t id) { out += std::to_string(id); });
  out += '}';
}

bool non_empty(const GuideText& text) { return text && !text->empty(); }

void put_path(std::string& out, const GuidePath& path) {
  out += "{id=";
  put_quoted(out, path.id);
  out += ",kind=";
  put_quoted(out, path.kind ? *path.kind : std::string("alternative"));
  out += ",title=";
  put_quoted(out, path.title);
  out += '}';
}

void put_class_plan(std::string& out, const GuideClassPlan& plan) {
  out += "(function(CG)\nCG[";
  put_quoted(out, plan.class_id);
  out += "]={defaultSpec=";
  put_quoted(out, plan.default_spec);
  out += ",specs={";
  put_joined(out, plan.specs, [&](const GuideSpecPlan& spec) {
    out += "{id=";
    put_quoted(out, spec.id);
    out += ",name=";
    put_quoted(out, spec.name);
    out += ",short=";
    put_quoted(out, spec.short_name);
    out += ",role=";
    put_quoted(out, spec.role_tag);
    out += ",talents={";
    put_joined(out, spec.talents, [&](const GuideTalentBracket& t) {
      out += format("{{s={},e={},tree=", t.start_level, t.end_level);
      put_quoted(out, t.tree);
      out += ",t=";
      put_quoted(out, t.talent);
      out += ",pts=";
      put_quoted(out, t.points);
      out += ",note=";
      put_quoted(out, t.note);
      out += '}';
    });
    out += "},training={";
    put_joined(out, spec.training, [&](const GuideLevelTraining& row) {
      out += format("[{}]={{p=", row.level);
      put_quoted(out, row.priority);
      out += ",tr=";
      write_lua_string_list(out, row.train);
      out += ",sk=";
      write_lua_string_list(out, row.skip);
      if (non_empty(row.tip)) {
        out += ",tip=";
        put_quoted(out, *row.tip);
      }
      out += '}';
    });
    out += "}}";
  });
  out += "}}\nend)(CorvantheGuideData.classGuides);\n";
}

void put_audience_key(std::string& out, const std::optional<GuideAudience>& audience) {
  if (!audience) return;
  out += ",aud=";
  write_audience_lua(out, *audience);
}

void put_objective(std::string& out, const GuideQuestObjective& objective) {
  out += "{q=";
  put_quoted(out, objective.quest);
  out += ",act=";
  put_quoted(out, objective.action);
  if (objective.quest_id) out += format(",qid={}", *objective.quest_id);
  if (non_empty(objective.instruction)) {
    out += ",inst=";
    put_quoted(out, *objective.instruction);
  }
  if (!objective.requirements.empty()) {
    out += ",reqs=";
    write_lua_string_list(out, objective.requirements);
  }
  put_audience_key(out, objective.audience);
  out += '}';
}

void put_location(std::string& out, const GuideLocation& location) {
  out += "{n=";
  put_quoted(out, location.name);
  out += ",z=";
  put_quoted(out, location.zone);
  if (location.purpose) {
    out += ",p=";
    put_quoted(out, *location.purpose);
  }
  std::optional<std::pair<double, double>> point;
  if (location.coordinates) {
    if (location.coordinates->size() >= 2) point = {(*location.coordinates)[0], (*location.coordinates)[1]};
  } else if (location.area && location.area->size() >= 4) {
    const auto& a = *location.area;
    point = {(a[0] + a[2]) * 0.5, (a[1] + a[3]) * 0.5};
  }
  if (point) out += ",x=" + one_decimal(point->first) + ",y=" + one_decimal(point->second);
  if (non_empty(location.note)) {
    out += ",note=";
    put_quoted(out, *location.note);
  }
  if (location.essential.value_or(false)) out += ",ess=true";
  put_audience_key(out, location.audience);
  out += '}';
}

// The step's own quest ids for the game: its quest id, then its listed ids, without 0,
// repeats, or (on an "objectives" step) the quests only its "progress" objectives name.
std::vector<std::uint32_t> listed_quest_ids(const GuideStep& step) {
  std::unordered_set<std::uint32_t> excluded;
  if (step.category == "objectives") excluded = progress_only_quest_ids(step, nullptr);
  std::vector<std::uint32_t> ids;
  const auto add = [&](std::uint32_t id) {
    if (id == 0 || excluded.contains(id) || std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    ids.push_back(id);
  };
  if (step.quest_id) add(*step.quest_id);
  if (step.quest_ids) {
    for (std::uint32_t id : *step.quest_ids) add(id);
  }
  return ids;
}

void put_step(std::string& out, const GuideStep& step, std::size_t number) {
  out += format("S[{}]={{id=", number);
  put_quoted(out, step.id);
  out += ",cat=";
  put_quoted(out, step.category);
  out += ",sec=";
  put_quoted(out, step.section);
  out += ",txt=";
  put_quoted(out, step.text);
  if (step.target_level) out += format(",lvl={}", *step.target_level);
  if (step.essential.value_or(false)) out += ",ess=true";
  if (step.card_title) {
    out += ",title=";
    put_quoted(out, *step.card_title);
  }
  if (step.path) {
    out += ",path=";
    put_quoted(out, *step.path);
  }
  if (!step.note_label.empty()) {
    out += ",badge=";
    put_quoted(out, step.note_label);
  }
  if (!step.conditions.empty()) {
    out += ",conds=";
    write_lua_string_list(out, step.conditions);
  }
  put_audience_key(out, step.audience);
  if (step.text_variants && !step.text_variants->empty()) {
    out += ",vars={";
    put_joined(out, *step.text_variants, [&](const GuideTextVariant& variant) {
      out += "{txt=";
      put_quoted(out, variant.text);
      put_audience_key(out, variant.audience);
      out += '}';
    });
    out += '}';
  }
  if (step.order_after && !step.order_after->empty()) {
    out += ",after={";
    put_joined(out, *step.order_after, [&](const GuideOrderRule& rule) {
      out += "{id=";
      put_quoted(out, rule.step_id);
      put_audience_key(out, rule.audience);
      out += '}';
    });
    out += '}';
  }
  if (step.order_before) {
    out += ",before=";
    put_quoted(out, *step.order_before);
  }
  if (step.completion_from && !step.completion_from->empty()) {
    out += ",from=";
    write_lua_string_list(out, *step.completion_from);
  }
  if (const auto ids = listed_quest_ids(step); !ids.empty()) {
    out += ",qids=";
    put_ids(out, ids);
  }
  if (step.show_quest_objectives.value_or(true) && step.quest_objectives && !step.quest_objectives->empty()) {
    out += ",objs={";
    put_joined(out, *step.quest_objectives, [&](const GuideQuestObjective& o) { put_objective(out, o); });
    out += '}';
  }
  if (non_empty(step.incidental_text)) {
    out += ",inc=";
    put_quoted(out, *step.incidental_text);
  }
  if (non_empty(step.player_note)) {
    out += ",pnote=";
    put_quoted(out, *step.player_note);
  }
  if (step.card_details && !step.card_details->empty()) {
    std::vector<std::string> details;
    for (const GuideCardDetail& detail : *step.card_details) {
      details.push_back(non_empty(detail.label) ? *detail.label + ": " + detail.text : detail.text);
    }
    out += ",details=";
    write_lua_string_list(out, details);
  }
  if (non_empty(step.location_note)) {
    out += ",locNote=";
    put_quoted(out, *step.location_note);
  }
  if (step.locations && !step.locations->empty()) {
    out += ",locs={";
    put_joined(out, *step.locations, [&](const GuideLocation& l) { put_location(out, l); });
    out += '}';
  }
  if (step.quest_tracking && !step.quest_tracking->variants.empty()) {
    out += ",track={";
    put_joined(out, step.quest_tracking->variants, [&](const GuideTrackerVariant& variant) {
      out += "{q={";
      put_joined(out, variant.quests, [&](const GuideTrackerQuest& quest) {
        out += format("{{id={},n=", quest.id);
        put_quoted(out, quest.name);
        out += '}';
      });
      out += '}';
      put_audience_key(out, variant.audience);
      out += '}';
    });
    out += '}';
  }
  out += "}\n";
}

std::vector<std::uint32_t> collected_quest_ids(const GuideDataset& dataset) {
  std::vector<std::uint32_t> ids;
  for (const GuideStep& step : dataset.steps) {
    if (step.quest_id && *step.quest_id != 0) ids.push_back(*step.quest_id);
    if (step.quest_ids) {
      for (std::uint32_t id : *step.quest_ids) {
        if (id != 0) ids.push_back(id);
      }
    }
    if (step.quest_objectives) {
      for (const GuideQuestObjective& objective : *step.quest_objectives) {
        if (objective.quest_id && *objective.quest_id != 0) ids.push_back(*objective.quest_id);
      }
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool folder_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool regular_file_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::string data_text(const GuideRuntime& runtime) {
  const LoadedGuideDataset loaded = guide_read_dataset(runtime);
  return write_guide_data_lua(loaded.dataset, guide_active_pack(runtime).id);
}

}  // namespace

std::string lua_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += ' ';
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c == 127) {
      continue;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

void write_lua_string_list(std::string& buffer, const std::vector<std::string>& strings) {
  buffer += '{';
  put_joined(buffer, strings, [&](const std::string& s) { put_quoted(buffer, s); });
  buffer += '}';
}

void write_audience_lua(std::string& buffer, const GuideAudience& audience) {
  buffer += '{';
  bool first = true;
  const auto member = [&](std::string_view key) {
    if (!first) buffer += ',';
    first = false;
    buffer += key;
    buffer += '=';
  };
  if (audience.any_of && !audience.any_of->empty()) {
    member("anyOf");
    buffer += '{';
    put_joined(buffer, *audience.any_of, [&](const GuideAudience& sub) { write_audience_lua(buffer, sub); });
    buffer += '}';
  }
  const std::pair<std::string_view, const GuideTextList*> lists[] = {
      {"starts", &audience.starts},   {"legs", &audience.legs},   {"races", &audience.races},
      {"classes", &audience.classes}, {"specs", &audience.specs}, {"exClasses", &audience.exclude_classes},
  };
  for (const auto& [key, list] : lists) {
    if (!*list || (*list)->empty()) continue;
    member(key);
    write_lua_string_list(buffer, **list);
  }
  buffer += '}';
}

std::string guide_pack_marker_line(std::string_view pack_id) {
  return format("-- CorvanthePackMarker: {}:{}", pack_id, kBuiltinUiVersion);
}

std::string write_guide_data_lua(const GuideDataset& dataset, std::string_view pack_id) {
  std::string out;
  out.reserve(kDataBufferReserve);
  out += "-- Auto-generated by Corvanthe. Do not edit manually.\n";
  out += guide_pack_marker_line(pack_id);
  out += "\nCorvantheGuideData = {\n  id = ";
  put_quoted(out, dataset.id);
  out += ",\n  title = ";
  put_quoted(out, dataset.title);
  out += ",\n  revision = ";
  put_quoted(out, dataset.source_revision.value_or(""));
  out += ",\n  paths = {";
  put_joined(out, dataset.paths, [&](const GuidePath& path) { put_path(out, path); });
  out += "},\n  allQuests = {";
  put_joined(out, collected_quest_ids(dataset), [&](std::uint32_t id) { out += std::to_string(id); });
  out += "},\n  classGuides = {},\n  steps = {},\n}\n";
  for (const GuideClassPlan& plan : dataset.class_guides) put_class_plan(out, plan);
  for (std::size_t begin = 0; begin < dataset.steps.size(); begin += kStepsPerChunk) {
    const std::size_t end = std::min(begin + kStepsPerChunk, dataset.steps.size());
    out += "(function(S)\n";
    for (std::size_t i = begin; i < end; ++i) put_step(out, dataset.steps[i], i + 1);
    out += "end)(CorvantheGuideData.steps);\n";
  }
  return out;
}

std::string write_guide_sync_lua(const GuidePersistedState& state) {
  std::string out;
  out += "-- Auto-generated by Corvanthe Desktop to sync route & progress into WoW.\n";
  out += "CorvantheDesktopSync = {\n  characters = {\n";
  for (const GuideCharacterRecord& character : state.characters) {
    const std::string key = character.char_key ? *character.char_key : trimmed(character.name);
    if (key.empty()) continue;
    out += "    [";
    put_quoted(out, key);
    out += "] = {\n      name = ";
    put_quoted(out, character.name);
    out += format(",\n      updatedAt = {},\n", character.updated_at);
    if (character.settings) {
      const GuideRouteSettings& s = *character.settings;
      out += "      settings = { race = ";
      put_quoted(out, s.race);
      out += ", class = ";
      put_quoted(out, s.class_id);
      out += ", start = ";
      put_quoted(out, s.start);
      out += ", spec = ";
      put_quoted(out, effective_spec(s.class_id, s.spec));
      out += " },\n";
    }
    out += "      progress = {";
    bool first = true;
    for (const auto& [step, status] : character.progress) {
      if (status != "done" && status != "skipped" && status != "deferred") continue;
      if (!first) out += ',';
      first = false;
      out += '[';
      put_quoted(out, step);
      out += "]=";
      put_quoted(out, status);
    }
    out += "},\n      stepNotes = {";
    first = true;
    for (const auto& [step, note] : character.step_notes) {
      if (note.empty()) continue;
      if (!first) out += ',';
      first = false;
      out += '[';
      put_quoted(out, step);
      out += "]=";
      put_quoted(out, note);
    }
    out += "},\n    },\n";
  }
  out += "  },\n}\n";
  return out;
}

void guide_sync_companion_files(const GuideRuntime& runtime, const Store& store,
                                const std::optional<WowClient>& client) {
  if (!client) return;
  const fs::path folder = fs::path(client->addons_path) / kCompanionGuideFolder;
  if (!regular_file_exists(folder / kCompanionGuideToc)) return;
  // An existing data file stays, even one of another pack: only the full rewrite replaces it.
  if (!regular_file_exists(folder / kGuideDataLuaFile)) (void)files::write_atomic(folder / kGuideDataLuaFile, data_text(runtime));
  (void)files::write_atomic(folder / kGuideSyncLuaFile, write_guide_sync_lua(guide_load_state(store)));
}

Status guide_write_lua_files(const GuideRuntime& runtime, const fs::path& guide_folder, const Store& store) {
  if (!folder_exists(guide_folder)) return {};
  if (auto written = files::write_atomic(guide_folder / kGuideDataLuaFile, data_text(runtime)); !written) {
    return fail(format("Failed writing CorvantheGuideData.lua: {}", written.error()));
  }
  if (auto written = files::write_atomic(guide_folder / kGuideSyncLuaFile, write_guide_sync_lua(guide_load_state(store)));
      !written) {
    return fail(format("Failed writing CorvantheGuideSync.lua: {}", written.error()));
  }
  return {};
}

}  // namespace corvanthe
