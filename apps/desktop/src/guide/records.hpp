#pragma once
// The records of the leveling guide: audiences and order rules, steps with their quest
// objectives, tracking and locations, class plans, datasets, the live companion snapshot
// and the progress file. Each is declared once; the JSON framework reads both forms
// (object and array) and writes compact, pretty and in-memory forms from these tables.
//
// An optional list has three states that stay apart: absent (std::nullopt), present and
// empty, present with entries. Optional keys read null as absent and are left out on write,
// except where a field below says it is written as null.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace corvanthe {

namespace guide_fields {
// Optional on read (absent or null: none; an array may end before it), left out when none.
template <auto M>
constexpr auto opt(std::string_view key) {
  return json::defaulted<M, json::Omit::IfNone>(key);
}
}  // namespace guide_fields

using GuideText = std::optional<std::string>;
using GuideTextList = std::optional<std::vector<std::string>>;

// ---- audiences and order rules ---------------------------------------------------------

// Which characters a piece of guide content applies to. With `anyOf` present the audience
// is the union of its entries and the six lists are not consulted.
struct GuideAudience {
  GuideTextList starts;
  GuideTextList legs;
  GuideTextList races;
  GuideTextList classes;
  GuideTextList specs;
  GuideTextList exclude_classes;
  std::optional<std::vector<GuideAudience>> any_of;

  bool operator==(const GuideAudience&) const = default;

  static constexpr std::string_view record_name = "GuideAudience";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideAudience;
    return std::make_tuple(opt<&S::starts>("starts"), opt<&S::legs>("legs"), opt<&S::races>("races"),
                           opt<&S::classes>("classes"), opt<&S::specs>("specs"),
                           opt<&S::exclude_classes>("excludeClasses"), opt<&S::any_of>("anyOf"));
  }
};

// For the characters of its audience, places a step directly after the anchor `stepId`.
struct GuideOrderRule {
  std::optional<GuideAudience> audience;
  std::string step_id;

  bool operator==(const GuideOrderRule&) const = default;

  static constexpr std::string_view record_name = "GuideOrderRule";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideOrderRule;
    return std::make_tuple(opt<&S::audience>("audience"), json::required<&S::step_id>("stepId"));
  }
};

// ---- quest objectives and tracking -----------------------------------------------------

struct GuideQuestObjective {
  std::string quest;
  std::optional<std::uint32_t> quest_id;
  GuideText source_url;
  std::string action;  // "complete", "partial", "progress", "start", "follow"; any text reads
  GuideText instruction;
  std::vector<std::string> requirements;
  std::optional<GuideAudience> audience;

  bool operator==(const GuideQuestObjective&) const = default;

  static constexpr std::string_view record_name = "GuideQuestObjective";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideQuestObjective;
    return std::make_tuple(json::required<&S::quest>("quest"), opt<&S::quest_id>("questId"),
                           opt<&S::source_url>("sourceUrl"), json::required<&S::action>("action"),
                           opt<&S::instruction>("instruction"), json::defaulted<&S::requirements>("requirements"),
                           opt<&S::audience>("audience"));
  }
};

struct GuideTrackerQuest {
  std::uint32_t id = 0;
  std::string name;

  bool operator==(const GuideTrackerQuest&) const = default;

  static constexpr std::string_view record_name = "GuideTrackerQuest";
  static constexpr auto record_fields() {
    using S = GuideTrackerQuest;
    return std::make_tuple(json::required<&S::id>("id"), json::required<&S::name>("name"));
  }
};

struct GuideTrackerVariant {
  std::optional<GuideAudience> audience;
  std::vector<GuideTrackerQuest> quests;

  bool operator==(const GuideTrackerVariant&) const = default;

  static constexpr std::string_view record_name = "GuideTrackerVariant";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideTrackerVariant;
    return std::make_tuple(opt<&S::audience>("audience"), json::required<&S::quests>("quests"));
  }
};

// The quests the game's tracker shows from a step on: the first variant that admits the
// character applies.
struct GuideQuestTracking {
  std::vector<GuideTrackerVariant> variants;

  bool operator==(const GuideQuestTracking&) const = default;

  static constexpr std::string_view record_name = "GuideQuestTracking";
  static constexpr auto record_fields() {
    return std::make_tuple(json::required<&GuideQuestTracking::variants>("variants"));
  }
};

struct GuideOptionalInstructions {
  std::string title;
  std::vector<std::string> steps;

  bool operator==(const GuideOptionalInstructions&) const = default;

  static constexpr std::string_view record_name = "GuideOptionalInstructions";
  static constexpr auto record_fields() {
    using S = GuideOptionalInstructions;
    return std::make_tuple(json::required<&S::title>("title"), json::required<&S::steps>("steps"));
  }
};

// ---- locations -------------------------------------------------------------------------

// One place of a step: a point [x, y] and/or a rectangle [x1, y1, x2, y2] in map percent.
struct GuideLocation {
  std::string name;
  std::string zone;
  GuideText purpose;
  GuideText source_url;
  std::optional<std::vector<double>> coordinates;
  std::optional<std::vector<double>> area;
  GuideText note;
  std::optional<bool> essential;
  std::optional<std::uint32_t> entity_id;
  GuideText entity_type;
  std::optional<GuideAudience> audience;

  bool operator==(const GuideLocation&) const = default;

  static constexpr std::string_view record_name = "GuideLocation";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideLocation;
    return std::make_tuple(json::required<&S::name>("name"), json::required<&S::zone>("zone"),
                           opt<&S::purpose>("purpose"), opt<&S::source_url>("sourceUrl"),
                           opt<&S::coordinates>("coordinates"), opt<&S::area>("area"), opt<&S::note>("note"),
                           opt<&S::essential>("essential"), opt<&S::entity_id>("entityId"),
                           opt<&S::entity_type>("entityType"), opt<&S::audience>("audience"));
  }
};

// ---- steps -----------------------------------------------------------------------------

struct GuideTextVariant {
  std::optional<GuideAudience> audience;
  std::string text;

  bool operator==(const GuideTextVariant&) const = default;

  static constexpr std::string_view record_name = "GuideTextVariant";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    return std::make_tuple(opt<&GuideTextVariant::audience>("audience"),
                           json::required<&GuideTextVariant::text>("text"));
  }
};

struct GuideCardDetail {
  GuideText label;
  std::string text;

  bool operator==(const GuideCardDetail&) const = default;

  static constexpr std::string_view record_name = "GuideCardDetail";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    return std::make_tuple(opt<&GuideCardDetail::label>("label"), json::required<&GuideCardDetail::text>("text"));
  }
};

// One instruction of a route. The records check no values: categories, id forms and
// references to chapters, paths and other steps are the guide engine's business.
struct GuideStep {
  std::string id;
  std::string text;
  std::optional<std::vector<GuideTextVariant>> text_variants;
  GuideText card_title;
  std::optional<std::vector<GuideCardDetail>> card_details;
  std::string section;
  GuideText chapter;
  GuideText path;
  std::string category;
  std::vector<std::string> secondary_categories;
  std::vector<std::string> conditions;
  std::string note_label;
  std::optional<GuideAudience> audience;
  std::optional<std::vector<GuideOrderRule>> order_after;
  GuideText order_before;
  GuideTextList completion_from;
  std::optional<std::uint32_t> quest_id;
  std::optional<std::vector<std::uint32_t>> quest_ids;
  std::optional<std::vector<GuideQuestObjective>> quest_objectives;
  std::optional<bool> show_quest_objectives;
  std::optional<GuideQuestTracking> quest_tracking;
  GuideText incidental_text;
  GuideText player_note;
  std::optional<GuideOptionalInstructions> optional_instructions;
  GuideText location_summary;
  GuideText location_note;
  std::optional<std::vector<GuideLocation>> locations;
  GuideText profession_milestone;
  GuideText source_url;
  std::optional<std::uint32_t> target_level;
  std::optional<bool> essential;

  bool operator==(const GuideStep&) const = default;

  static constexpr std::string_view record_name = "GuideStep";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideStep;
    return std::make_tuple(
        json::required<&S::id>("id"), json::required<&S::text>("text"), opt<&S::text_variants>("textVariants"),
        opt<&S::card_title>("cardTitle"), opt<&S::card_details>("cardDetails"), json::required<&S::section>("section"),
        opt<&S::chapter>("chapter"), opt<&S::path>("path"), json::required<&S::category>("category"),
        json::defaulted<&S::secondary_categories>("secondaryCategories"),
        json::defaulted<&S::conditions>("conditions"), json::defaulted<&S::note_label>("noteLabel"),
        opt<&S::audience>("audience"), opt<&S::order_after>("orderAfter"), opt<&S::order_before>("orderBefore"),
        opt<&S::completion_from>("completionFrom"), opt<&S::quest_id>("questId"), opt<&S::quest_ids>("questIds"),
        opt<&S::quest_objectives>("questObjectives"), opt<&S::show_quest_objectives>("showQuestObjectives"),
        opt<&S::quest_tracking>("questTracking"), opt<&S::incidental_text>("incidentalText"),
        opt<&S::player_note>("playerNote"), opt<&S::optional_instructions>("optionalInstructions"),
        opt<&S::location_summary>("locationSummary"), opt<&S::location_note>("locationNote"),
        opt<&S::locations>("locations"), opt<&S::profession_milestone>("professionMilestone"),
        opt<&S::source_url>("sourceUrl"), opt<&S::target_level>("targetLevel"), opt<&S::essential>("essential"));
  }
};

// ---- class plans -----------------------------------------------------------------------

struct GuideTalentBracket {
  std::uint32_t start_level = 0;
  std::uint32_t end_level = 0;
  std::string tree;
  std::string talent;
  std::string points;  // "k/n"
  std::string note;

  bool operator==(const GuideTalentBracket&) const = default;

  static constexpr std::string_view record_name = "GuideTalentBracket";
  static constexpr auto record_fields() {
    using S = GuideTalentBracket;
    return std::make_tuple(json::required<&S::start_level>("startLevel"), json::required<&S::end_level>("endLevel"),
                           json::required<&S::tree>("tree"), json::required<&S::talent>("talent"),
                           json::required<&S::points>("points"), json::required<&S::note>("note"));
  }
};

struct GuideLevelTraining {
  std::uint32_t level = 0;
  std::string priority;  // "essential", "recommended", "skip-visit"; free text
  std::vector<std::string> train;
  std::vector<std::string> skip;
  GuideText tip;

  bool operator==(const GuideLevelTraining&) const = default;

  static constexpr std::string_view record_name = "GuideLevelTraining";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideLevelTraining;
    return std::make_tuple(json::required<&S::level>("level"), json::required<&S::priority>("priority"),
                           json::defaulted<&S::train>("train"), json::defaulted<&S::skip>("skip"),
                           opt<&S::tip>("tip"));
  }
};

struct GuideSpecPlan {
  std::string id;
  std::string name;
  std::string short_name;
  std::string role_tag;
  std::string why_this_spec;
  std::string weapon_progression;
  std::string rotation_summary;
  std::vector<std::string> gold_rules;
  std::vector<GuideTalentBracket> talents;
  std::vector<GuideLevelTraining> training;

  bool operator==(const GuideSpecPlan&) const = default;

  static constexpr std::string_view record_name = "GuideSpecPlan";
  static constexpr auto record_fields() {
    using S = GuideSpecPlan;
    return std::make_tuple(json::required<&S::id>("id"), json::required<&S::name>("name"),
                           json::required<&S::short_name>("shortName"), json::required<&S::role_tag>("roleTag"),
                           json::required<&S::why_this_spec>("whyThisSpec"),
                           json::required<&S::weapon_progression>("weaponProgression"),
                           json::required<&S::rotation_summary>("rotationSummary"),
                           json::defaulted<&S::gold_rules>("goldRules"), json::defaulted<&S::talents>("talents"),
                           json::defaulted<&S::training>("training"));
  }
};

struct GuideClassPlan {
  std::string class_id;
  std::string default_spec;
  std::vector<GuideSpecPlan> specs;

  bool operator==(const GuideClassPlan&) const = default;

  static constexpr std::string_view record_name = "GuideClassPlan";
  static constexpr auto record_fields() {
    using S = GuideClassPlan;
    return std::make_tuple(json::required<&S::class_id>("class"), json::required<&S::default_spec>("defaultSpec"),
                           json::required<&S::specs>("specs"));
  }
};

// ---- datasets --------------------------------------------------------------------------

struct GuideChapter {
  std::string id;
  std::string title;
  GuideText status;

  bool operator==(const GuideChapter&) const = default;

  static constexpr std::string_view record_name = "GuideChapter";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideChapter;
    return std::make_tuple(json::required<&S::id>("id"), json::required<&S::title>("title"),
                           opt<&S::status>("status"));
  }
};

struct GuidePath {
  std::string id;
  GuideText kind;
  std::string title;
  std::string description;

  bool operator==(const GuidePath&) const = default;

  static constexpr std::string_view record_name = "GuidePath";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuidePath;
    return std::make_tuple(json::required<&S::id>("id"), opt<&S::kind>("kind"), json::required<&S::title>("title"),
                           json::required<&S::description>("description"));
  }
};

// One whole route with its chapters, side paths and class plans.
struct GuideDataset {
  std::string id;
  std::string title;
  GuideText source_revision;
  std::vector<GuidePath> paths;
  std::vector<GuideChapter> chapters;
  std::vector<GuideClassPlan> class_guides;
  std::vector<GuideStep> steps;

  bool operator==(const GuideDataset&) const = default;

  static constexpr std::string_view record_name = "GuideDataset";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideDataset;
    return std::make_tuple(json::required<&S::id>("id"), json::required<&S::title>("title"),
                           opt<&S::source_revision>("sourceRevision"), json::defaulted<&S::paths>("paths"),
                           json::defaulted<&S::chapters>("chapters"),
                           json::defaulted<&S::class_guides>("classGuides"), json::required<&S::steps>("steps"));
  }
};

// The carried 30-60 expansion; read only.
struct BundledGuideExpansion {
  std::vector<GuideChapter> chapters;
  std::vector<GuidePath> paths;
  std::vector<GuideStep> steps;

  bool operator==(const BundledGuideExpansion&) const = default;

  static constexpr std::string_view record_name = "BundledGuideExpansion";
  static constexpr auto record_fields() {
    using S = BundledGuideExpansion;
    return std::make_tuple(json::required<&S::chapters>("chapters"), json::required<&S::paths>("paths"),
                           json::required<&S::steps>("steps"));
  }
};

// ---- live companion snapshot -----------------------------------------------------------

struct GuideActiveQuestLive {
  std::uint32_t quest_id = 0;
  bool complete = false;
  GuideText objectives_text;

  bool operator==(const GuideActiveQuestLive&) const = default;

  static constexpr std::string_view record_name = "GuideActiveQuestLive";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideActiveQuestLive;
    return std::make_tuple(json::required<&S::quest_id>("questId"), json::required<&S::complete>("complete"),
                           opt<&S::objectives_text>("objectivesText"));
  }
};

// What the companion add-on last recorded of one in-game character. `x` and `y` that are
// not finite are written as null, which reads back as absent.
struct GuideCompanionLive {
  std::string char_key;
  std::string name;
  std::string realm;
  std::string class_file;
  GuideText race_key;
  std::uint32_t level = 0;
  std::optional<std::uint64_t> xp;
  std::optional<std::uint64_t> xp_max;
  GuideText zone;
  GuideText sub_zone;
  std::optional<double> x;
  std::optional<double> y;
  std::uint64_t last_seen = 0;
  GuideText bind_location;
  std::vector<std::uint32_t> completed_quest_ids;
  std::vector<GuideActiveQuestLive> active_quests;

  bool operator==(const GuideCompanionLive&) const = default;

  static constexpr std::string_view record_name = "GuideCompanionLive";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideCompanionLive;
    return std::make_tuple(
        json::required<&S::char_key>("charKey"), json::required<&S::name>("name"), json::required<&S::realm>("realm"),
        json::required<&S::class_file>("classFile"), opt<&S::race_key>("raceKey"), json::required<&S::level>("level"),
        opt<&S::xp>("xp"), opt<&S::xp_max>("xpMax"), opt<&S::zone>("zone"), opt<&S::sub_zone>("subZone"),
        opt<&S::x>("x"), opt<&S::y>("y"), json::required<&S::last_seen>("lastSeen"),
        opt<&S::bind_location>("bindLocation"), json::defaulted<&S::completed_quest_ids>("completedQuestIds"),
        json::defaulted<&S::active_quests>("activeQuests"));
  }
};

// ---- progress file ---------------------------------------------------------------------

struct GuideRouteSettings {
  std::string race;
  std::string class_id;
  std::string start;
  std::string spec;  // left out when empty

  bool operator==(const GuideRouteSettings&) const = default;

  static constexpr std::string_view record_name = "GuideRouteSettings";
  static constexpr auto record_fields() {
    using S = GuideRouteSettings;
    return std::make_tuple(json::defaulted<&S::race>("race"), json::defaulted<&S::class_id>("class"),
                           json::defaulted<&S::start>("start"),
                           json::defaulted<&S::spec, json::Omit::IfEmpty>("spec"));
  }
};

// Step id to "done", "skipped" or "deferred"; a step without an entry is open.
using GuideStatusMap = std::map<std::string, std::string>;

struct GuideCharacterRecord {
  std::string id;
  std::string name;
  GuideText realm;
  GuideText char_key;
  GuideText client_id;
  std::optional<GuideRouteSettings> settings;  // written as null when absent
  GuideStatusMap progress;
  std::map<std::string, std::string> step_notes;
  std::vector<GuideStatusMap> history;
  std::vector<GuideStatusMap> redo_history;
  std::uint64_t updated_at = 0;
  std::optional<GuideCompanionLive> live;

  bool operator==(const GuideCharacterRecord&) const = default;

  static constexpr std::string_view record_name = "GuideCharacterRecord";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideCharacterRecord;
    return std::make_tuple(json::required<&S::id>("id"), json::required<&S::name>("name"), opt<&S::realm>("realm"),
                           opt<&S::char_key>("charKey"), opt<&S::client_id>("clientId"),
                           json::defaulted<&S::settings>("settings"), json::defaulted<&S::progress>("progress"),
                           json::defaulted<&S::step_notes>("stepNotes"), json::defaulted<&S::history>("history"),
                           json::defaulted<&S::redo_history>("redoHistory"),
                           json::defaulted<&S::updated_at>("updatedAt"), opt<&S::live>("live"));
  }
};

inline constexpr std::string_view kGuideId = "forever-session-1";

// The whole of guide_progress.json.
struct GuidePersistedState {
  std::uint32_t version = 1;
  std::string guide_id = std::string(kGuideId);
  GuideText active_pack_id;
  GuideText last_character_id;  // written as null when absent
  std::map<std::string, std::string> last_character_by_client;
  std::vector<GuideCharacterRecord> characters;

  bool operator==(const GuidePersistedState&) const = default;

  static constexpr std::string_view record_name = "GuidePersistedState";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuidePersistedState;
    return std::make_tuple(json::required<&S::version>("version"), json::required<&S::guide_id>("guideId"),
                           opt<&S::active_pack_id>("activePackId"),
                           json::defaulted<&S::last_character_id>("lastCharacterId"),
                           json::defaulted<&S::last_character_by_client>("lastCharacterByClient"),
                           json::required<&S::characters>("characters"));
  }
};

// The answer of the guide-state and progress commands; written only.
struct GuideStateResponse {
  bool companion_installed = false;
  bool companion_guide_ready = false;
  std::string guide_source;
  std::string guide_revision;
  std::string active_pack_id;
  std::string active_pack_name;
  GuideText last_character_id;  // written as null when absent
  std::vector<GuideCharacterRecord> characters;
  GuideText sync_note;

  bool operator==(const GuideStateResponse&) const = default;

  static constexpr std::string_view record_name = "GuideStateResponse";
  static constexpr auto record_fields() {
    using namespace guide_fields;
    using S = GuideStateResponse;
    return std::make_tuple(
        json::required<&S::companion_installed>("companionInstalled"),
        json::required<&S::companion_guide_ready>("companionGuideReady"),
        json::required<&S::guide_source>("guideSource"), json::required<&S::guide_revision>("guideRevision"),
        json::required<&S::active_pack_id>("activePackId"), json::required<&S::active_pack_name>("activePackName"),
        json::defaulted<&S::last_character_id>("lastCharacterId"), json::required<&S::characters>("characters"),
        opt<&S::sync_note>("syncNote"));
  }
};

}  // namespace corvanthe
