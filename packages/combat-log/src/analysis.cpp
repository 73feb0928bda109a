#include "combat_log/analysis.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <array>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "combat_log/line.hpp"
#include "combat_log/tables.hpp"
#include "combat_log/text_hash.hpp"
#include "common/format.hpp"

namespace corvanthe::combat_log {

namespace {

constexpr std::int64_t kDefaultYear = 2026;
constexpr std::int64_t kPullGapMs = 26000;
constexpr std::size_t kMaxMechanics = 120;
constexpr std::size_t kRecentEvents = 14;
constexpr std::uint32_t kMaxBucket = 1800;
constexpr std::uint32_t kReplaySteps = 180;
constexpr std::int64_t kRolloverBackMs = 15'552'000'000;  // 180 days

// Whether two short texts are equal, compared eight bytes at a time inline.
inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (word(a.data() + i) != word(b.data() + i)) return false;
  }
  return word(a.data() + n - 8) == word(b.data() + n - 8);  // the last eight, maybe again in part
}

// Texts kept once each (unit identifiers, names); looked up by a hash worked out beforehand
// (on the worker that prepared the line), without copying.
class TextTable {
 public:
  TextTable() : slots_(1024, Slot{}) {}
  std::uint32_t intern(std::string_view text) { return intern(text, text_hash(text)); }
  std::uint32_t intern(std::string_view text, std::uint64_t hash) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kEmpty) {
        const auto id = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back(text);
        by_id_.push_back(&texts_.back());
        slot = Slot{hash, id, texts_.back().data(), texts_.back().size()};
        if (texts_.size() * 2 > slots_.size()) grow();
        return id;
      }
      if (slot.hash == hash && same_text(std::string_view(slot.data, slot.size), text)) return slot.id;
    }
  }
  const std::string& text(std::uint32_t id) const { return *by_id_[id]; }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t id = kEmpty;
    const char* data = nullptr;  // the text's; deque elements stay where they are
    std::size_t size = 0;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == kEmpty) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].id != kEmpty) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }
  std::deque<std::string> texts_;
  std::vector<const std::string*> by_id_;
  std::vector<Slot> slots_;
};

constexpr std::uint32_t kNoTextNumber = 0xFFFFFFFFu;

bool is_tank_cast(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kTankCasts = {
      "Maul", "Taunt", "Growl", "Revenge", "Shield Slam", "Holy Shield", "Sunder Armor", "Shield Block",
      "Righteous Fury"};
  return std::find(kTankCasts.begin(), kTankCasts.end(), name) != kTankCasts.end();
}

// Whether `text` is `literal`, starts or ends with it; compared inline.
template <std::size_t N>
bool is(std::string_view text, const char (&literal)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}
template <std::size_t N>
bool begins(std::string_view text, const char (&literal)[N]) {
  return text.size() >= N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}
template <std::size_t N>
bool ends(std::string_view text, const char (&literal)[N]) {
  return text.size() >= N - 1 && std::memcmp(text.data() + text.size() - (N - 1), literal, N - 1) == 0;
}

// The events the analysis tells apart.
enum class Event : std::uint8_t {
  Other, Ignored, Header, Zone, EncounterStart, EncounterEnd, SwingDamage, Damage, SwingMissed, Missed, Heal, Cast,
  Interrupt, Dispel, Aura, AuraRemoved, Died, PartyKill, Summon
};

Event event_kind(std::string_view e) {
  switch (e.size()) {
    case 9:
      if (is(e, "UNIT_DIED")) return Event::Died;
      break;
    case 10:
      if (is(e, "SPELL_HEAL")) return Event::Heal;
      if (is(e, "PARTY_KILL")) return Event::PartyKill;
      break;
    case 11:
      if (is(e, "ZONE_CHANGE")) return Event::Zone;
      break;
    case 12:
      if (is(e, "SPELL_DAMAGE") || is(e, "RANGE_DAMAGE")) return Event::Damage;
      if (is(e, "SWING_DAMAGE")) return Event::SwingDamage;
      if (is(e, "SPELL_MISSED") || is(e, "RANGE_MISSED")) return Event::Missed;
      if (is(e, "SWING_MISSED")) return Event::SwingMissed;
      if (is(e, "SPELL_DISPEL") || is(e, "SPELL_STOLEN")) return Event::Dispel;
      if (is(e, "SPELL_SUMMON")) return Event::Summon;
      break;
    case 13:
      if (is(e, "DAMAGE_SHIELD")) return Event::Damage;
      if (is(e, "ENCOUNTER_END")) return Event::EncounterEnd;
      break;
    case 14:
      if (is(e, "COMBATANT_INFO")) return Event::Ignored;
      break;
    case 15:
      if (is(e, "SPELL_INTERRUPT")) return Event::Interrupt;
      if (is(e, "ENCOUNTER_START")) return Event::EncounterStart;
      break;
    case 18:
      if (is(e, "SPELL_CAST_SUCCESS")) return Event::Cast;
      if (is(e, "SPELL_AURA_APPLIED") || is(e, "SPELL_AURA_REFRESH")) return Event::Aura;
      if (is(e, "SPELL_AURA_REMOVED")) return Event::AuraRemoved;
      if (is(e, "COMBAT_LOG_VERSION")) return Event::Header;
      break;
    case 19:
      if (is(e, "SPELL_PERIODIC_HEAL")) return Event::Heal;
      break;
    case 21:
      if (is(e, "SPELL_PERIODIC_DAMAGE")) return Event::Damage;
      if (is(e, "SPELL_PERIODIC_MISSED")) return Event::Missed;
      break;
    case 23:
      if (is(e, "SPELL_AURA_APPLIED_DOSE")) return Event::Aura;
      break;
    default:
      break;
  }
  return Event::Other;
}

// What a line asks of the ordered pass.
enum class Op : std::uint8_t {
  Skip, Zone, EncounterStart, EncounterEnd, Unit
};
enum class Count : std::uint8_t { None, Damage, Miss, Heal, Cast, Interrupt, Dispel, Aura, AuraRemoved, Died, PartyKill };

// Everything about one line that depends on the line alone, worked out by the worker that
// prepared its block; the texts are slices of the block or fixed names.
struct LineFacts {
  Op op = Op::Skip;
  Count count = Count::None;
  std::uint8_t hp_pct = 0;
  std::uint32_t map = 0;
  float x = 0;
  float y = 0;
  std::uint32_t spell = 0;
  const ClassEntry* inferred = nullptr;
  std::uint64_t amount = 0, overkill = 0, absorbed = 0;
  bool summon = false;
  bool damage_or_missed = false;
  bool feign = false;
  bool crit = false;
  bool glancing = false;
  bool crushing = false;
  bool aura_ok = false;
  bool consumable = false;
  bool tank_cast = false;
  bool sample = false;  // a replay sample was read
  std::string_view src_guid, src_name, dst_guid, dst_name;
  std::string_view ability;               // ability, spell or aura name
  std::string_view miss;                  // miss type; empty when absent
  std::string_view extra;                 // interrupted or dispelled spell
  std::string_view sample_guid;
  std::uint32_t ability_number = kNoTextNumber;  // the ability's block-local number, when known
  std::uint32_t spell_name_number = kNoTextNumber;  // the spell name field's, when numbered
};

constexpr std::uint32_t kNoText = kNoTextNumber;


// The distinct texts of one block, numbered in the order they are first met, each with its
// hash; so that the ordered pass looks each up in the whole log's tables once per block
// rather than once per line.
class LocalTexts {
 public:
  struct Entry {
    std::string_view text;
    std::uint64_t hash = 0;
    std::uint32_t short_name = kNoText;  // a unit name's number for its name without realm
    // What the built-in tables say of the text as a spell name, once looked up.
    bool looked_up = false;
    bool consumable = false;
    bool tank_cast = false;
    const ClassEntry* inferred = nullptr;
  };
  void clear() {
    entries_.clear();
    if (slots_.empty()) {
      slots_.assign(1024, Slot{});
    } else {
      std::fill(slots_.begin(), slots_.end(), Slot{});
    }
  }
  [[gnu::always_inline]] std::uint32_t number(std::string_view text) {
    const std::uint64_t hash = text_hash(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kNoText) {
        const auto id = static_cast<std::uint32_t>(entries_.size());
        slot = Slot{hash, id};
        entries_.push_back(Entry{text, hash});
        if (entries_.size() * 2 > slots_.size()) grow();
        return id;
      }
      if (slot.hash == hash && same_text(entries_[slot.id].text, text)) return slot.id;
    }
  }
  // The number of a unit name, and in `short_number` that of its name without realm.
  std::uint32_t name_number(std::string_view name, std::uint32_t& short_number) {
    const std::uint32_t id = number(name);
    if (entries_[id].short_name == kNoText) {
      const std::uint32_t s = number(unit_name_part(name));
      entries_[id].short_name = s;
    }
    short_number = entries_[id].short_name;
    return id;
  }
  // The entry of text `id` with what the built-in tables say of it as a spell name.
  const Entry& spell(std::uint32_t id) {
    Entry& e = entries_[id];
    if (!e.looked_up) {
      e.looked_up = true;
      e.inferred = infer_class_entry(e.text);
      e.consumable = classify_combat_consumable(e.text);
      e.tank_cast = is_tank_cast(e.text);
    }
    return e;
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t id = kNoText;
  };
  [[gnu::noinline]] void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == kNoText) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].id != kNoText) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

// The marks of a line, as bits of Fact::flags.
enum : std::uint32_t {
  kSummon = 1u << 0,
  kDamageOrMissed = 1u << 1,
  kFeign = 1u << 2,
  kCrit = 1u << 3,
  kGlancing = 1u << 4,
  kCrushing = 1u << 5,
  kAuraOk = 1u << 6,
  kConsumable = 1u << 7,
  kTankCast = 1u << 8,
  kSample = 1u << 9,
  kSampleSource = 1u << 10,  // the sample is of the source
  kSampleDest = 1u << 11,    // the sample is of the destination
  kDodge = 1u << 12,
  kParry = 1u << 13,
  kSourceNamed = 1u << 14,  // the source name is neither empty nor "nil"
  kDestNamed = 1u << 15,
  kInferred = 1u << 16,  // the spell name (text `ability`) tells the caster's class
};

// One line with a readable stamp as the ordered pass reads it: numbers only, texts as their
// block-local numbers. Kept small: the ordered pass reads every one of them from the memory
// of the worker that wrote it.
struct Fact {
  std::int64_t stamp = 0;  // before the year rollover
  std::uint64_t amount = 0, overkill = 0;
  std::uint64_t absorbed_or_position = 0;  // a heal's absorbed amount, or a damage sample's x and y
  std::uint32_t line = 0;  // the block's text lines up to and including this one
  // Unit lines: unit identifiers. Zone and encounter lines: where their fields sit in
  // Block::fields (first, count).
  std::uint32_t src = kNoText, dst = kNoText;
  std::uint32_t src_name = kNoText, dst_name = kNoText;
  // The ability; on lines that count nothing, interrupts and dispels, the spell name the
  // class is inferred from.
  std::uint32_t ability = kNoText;
  std::uint32_t spell = 0;
  std::uint32_t map_or_extra = 0;  // a damage sample's map; an interrupt's or dispel's spell text
  std::uint32_t flags = 0;
  Op op = Op::Skip;
  Count count = Count::None;
  std::uint8_t hp_pct = 0;
  bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
  std::uint64_t absorbed() const { return absorbed_or_position; }
  std::uint32_t map() const { return map_or_extra; }
  std::uint32_t extra() const { return map_or_extra; }
  float x() const { return std::bit_cast<float>(static_cast<std::uint32_t>(absorbed_or_position)); }
  float y() const { return std::bit_cast<float>(static_cast<std::uint32_t>(absorbed_or_position >> 32)); }
  void set_position(float x, float y) {
    absorbed_or_position = std::uint64_t{std::bit_cast<std::uint32_t>(x)} |
                           (std::uint64_t{std::bit_cast<std::uint32_t>(y)} << 32);
  }
  FieldSpan fields(const Block& block) const { return FieldSpan(block.fields.data() + src, dst); }
};
static_assert(sizeof(Fact) <= 72);

// How the damage and heal lines before a block's first header were read: by their shape, as
// the session they belong to is not known when the block is prepared. Bits of the block
// lengths and base amounts found, and of lines that fit no layout.
enum : std::uint32_t {
  kReadNoBlock = 1u << 0,
  kReadBlock13 = 1u << 1,
  kReadBlock16 = 1u << 2,
  kReadBlock17 = 1u << 3,
  kReadBlock18 = 1u << 4,
  kReadBlock19 = 1u << 5,
  kReadNoBase = 1u << 6,
  kReadBase = 1u << 7,
  kReadNoFit = 1u << 8,
};

std::uint32_t block_read_bit(std::uint8_t block) {
  switch (block) {
    case 0:
      return kReadNoBlock;
    case 13:
      return kReadBlock13;
    case 16:
      return kReadBlock16;
    case 17:
      return kReadBlock17;
    case 18:
      return kReadBlock18;
    default:
      return kReadBlock19;
  }
}

// Whether lines read by shape as `reads` say read the same under the session layout `layout`.
bool same_under(std::uint32_t reads, LogLayout layout) {
  if (layout == LogLayout{}) return true;
  if (reads & kReadNoFit) return false;
  constexpr std::uint32_t kBlocks =
      kReadNoBlock | kReadBlock13 | kReadBlock16 | kReadBlock17 | kReadBlock18 | kReadBlock19;
  // An 18-field block reads as 18 fields under any settled length but none.
  const std::uint32_t also = layout.block != 0 ? std::uint32_t{kReadBlock18} : 0u;
  if (layout.block != LogLayout::kByShape && (reads & kBlocks & ~block_read_bit(layout.block) & ~also) != 0) return false;
  if (layout.base != LogLayout::kByShape && (reads & (layout.base == 1 ? kReadNoBase : kReadBase)) != 0) return false;
  return true;
}

// The layout lines are read with while a block is prepared.
struct Reading {
  LogLayout layout;         // the session's, as far as this block shows it
  bool header_seen = false;  // a header line came before in this block
  std::uint32_t reads = 0;   // how lines before it were read
  // Notes the reading of one damage or heal line.
  void note(const SuffixPlace& place) {
    if (header_seen) return;
    reads |= place.fits ? block_read_bit(place.block) | (place.base ? kReadBase : kReadNoBase) : kReadNoFit;
  }
};

// What the workers hand over with a block.
struct BlockFacts {
  std::vector<Fact> facts;
  LocalTexts units;  // unit identifiers
  LocalTexts texts;  // names, abilities and the other texts
  std::uint32_t text_lines = 0;
  Fields scratch;  // one line's fields
  LogLayout start_layout;  // the layout the block was prepared with from its start
  Reading reading;         // the layout at its end, and how lines before its first header read
};

Fact pack(const LineFacts& x, BlockFacts& out) {
  Fact f;
  f.op = x.op;
  f.count = x.count;
  f.hp_pct = x.hp_pct;
  f.spell = x.spell;
  f.amount = x.amount;
  f.overkill = x.overkill;
  if (x.count == Count::Heal) f.absorbed_or_position = x.absorbed;
  if (x.sample) {
    f.set_position(x.x, x.y);
    f.map_or_extra = x.map;
  }
  if (x.op != Op::Unit) return f;
  auto mark = [&](bool on, std::uint32_t flag) {
    if (on) f.flags |= flag;
  };
  mark(x.summon, kSummon);
  mark(x.damage_or_missed, kDamageOrMissed);
  mark(x.feign, kFeign);
  mark(x.crit, kCrit);
  mark(x.glancing, kGlancing);
  mark(x.crushing, kCrushing);
  mark(x.aura_ok, kAuraOk);
  mark(x.consumable, kConsumable);
  mark(x.tank_cast, kTankCast);
  mark(x.sample, kSample);
  // A sample of neither unit (or of an empty identifier) is dropped once its map is noted.
  if (x.sample && !x.sample_guid.empty()) {
    if (x.sample_guid == x.src_guid) {
      f.flags |= kSampleSource;
    } else if (x.sample_guid == x.dst_guid) {
      f.flags |= kSampleDest;
    }
  }
  mark(x.miss == "DODGE", kDodge);
  mark(x.miss == "PARRY", kParry);
  mark(!x.src_name.empty() && x.src_name != "nil", kSourceNamed);
  mark(!x.dst_name.empty() && x.dst_name != "nil", kDestNamed);
  f.src = out.units.number(x.src_guid);
  f.dst = out.units.number(x.dst_guid);
  std::uint32_t short_name;
  f.src_name = out.texts.name_number(x.src_name, short_name);
  f.dst_name = out.texts.name_number(x.dst_name, short_name);
  const bool counts_ability = x.count != Count::None && x.count != Count::Interrupt && x.count != Count::Dispel;
  if (counts_ability) f.ability = x.ability_number != kNoText ? x.ability_number : out.texts.number(x.ability);
  if (x.inferred) {
    // The counted ability is the spell name itself whenever a class is inferred from it.
    assert(!counts_ability || f.ability == x.spell_name_number);
    if (!counts_ability) f.ability = x.spell_name_number;
    f.flags |= kInferred;
  }
  if (x.count == Count::Interrupt || x.count == Count::Dispel) f.map_or_extra = out.texts.number(x.extra);
  return f;
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Class and role texts as small numbers, for the replay samples that keep them.
enum : std::uint16_t { kNoClassLabel = 0, kUnknownClassLabel = 1, kDpsLabel = 2 };

struct RosterEntry {
  std::string name;
  std::string realm;
  std::string_view class_name = "Unknown";
  std::string_view spec_name;
  std::string_view role = "dps";
  bool spec_locked = false;
  bool class_known = false;  // class_name is no longer "Unknown"
  std::uint16_t class_label = kUnknownClassLabel;  // class_name's and role's numbers
  std::uint16_t role_label = kDpsLabel;
};

struct Unit {
  bool player = false;
  bool npc = false;
  bool pet_prefix = false;
  std::uint32_t roster = kNone;  // into the roster
  std::uint32_t owner = kNone;   // a summoned unit's owner
  // Where the unit's tally and enemy entry sit in the fight numbered `*_serial`.
  std::uint32_t tally_serial = 0, tally_index = 0;
  std::uint32_t enemy_serial = 0, enemy_index = 0;
  bool named = false;          // a player with roster name, and the log's realm known
  bool class_settled = false;  // a player whose class and specialisation no longer change
  std::uint32_t recent = kNone;  // a player's recent events, into the rings
  // Where the unit's replay sample of step `replay_step` sits in the fight `replay_serial`.
  std::uint32_t replay_serial = 0, replay_step = 0, replay_index = 0;
};

struct RecentEvent {
  std::int64_t offset = 0;
  bool heal = false;
  std::uint32_t source_name = 0;   // text id
  std::uint32_t ability_name = 0;  // text id
  std::uint32_t spell_id = 0;
  std::uint64_t amount = 0;
  std::uint64_t overkill = 0;
  bool crit = false;
  bool crushing = false;
};

// A player's last events in the current fight, for the recap of a death; kept per player
// rather than per fight, as no fight reads them once it is over.
struct RecentRing {
  std::uint32_t serial = 0;  // the fight whose events these are
  std::array<RecentEvent, kRecentEvents> events{};
  std::size_t start = 0;
  std::size_t count = 0;

  void remember(const RecentEvent& event) {
    if (count == kRecentEvents) {
      events[start] = event;
      start = (start + 1) % kRecentEvents;
    } else {
      events[(start + count) % kRecentEvents] = event;
      ++count;
    }
  }
};

// An ability's figures while its fight runs; the name stays a text id until the fight is
// finished, so that the ordered pass allocates nothing for it.
struct AbilityTally {
  std::uint32_t spell_id = 0;
  std::uint32_t name = 0;  // text id
  bool is_pet = false;     // named "Pet: {name}"
  std::uint64_t total = 0;
  std::uint64_t overheal = 0;
  std::uint64_t max_hit = 0;
  std::uint32_t hits = 0;
  std::uint32_t crits = 0;
  std::uint32_t glancing = 0;
  std::uint32_t crushing = 0;
  std::uint32_t misses = 0;
  std::uint32_t dodges = 0;
  std::uint32_t parries = 0;
};

struct BuffTrack {
  std::uint32_t name = 0;  // text id
  std::uint32_t spell_id = 0;
  bool is_consumable = false;
  bool is_world_buff = false;
  bool active = false;
  std::uint64_t since = 0;
  std::uint64_t total_ms = 0;
  std::uint32_t applications = 0;
};

// Integer keys to places, open addressing; for the maps the ordered pass reads on every line.
template <class K>
class FlatIndex {
 public:
  // The place of `key`, or `place` (now recorded for it) when it had none.
  std::uint32_t find_or_add(K key, std::uint32_t place) {
    if (slots_.empty()) slots_.assign(16, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = spread(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.place == kFree) {
        slot = Slot{key, place};
        if (++count_ * 2 > slots_.size()) grow();
        return place;
      }
      if (slot.key == key) return slot.place;
    }
  }

 private:
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
  struct Slot {
    K key{};
    std::uint32_t place = kFree;
  };
  static std::size_t spread(K key) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.place == kFree) continue;
      std::size_t i = spread(slot.key) & mask;
      while (slots_[i].place != kFree) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// An insertion-ordered map from a small key to records, so that the order before sorting
// does not depend on hashing.
template <class K, class V>
class OrderedMap {
 public:
  template <class Make>
  V& get(K key, Make make) {
    const auto size = static_cast<std::uint32_t>(values_.size());
    const std::uint32_t at = index_.find_or_add(key, size);
    if (at == size) values_.push_back(make());
    return values_[at];
  }
  std::vector<V>& values() { return values_; }
  const std::vector<V>& values() const { return values_; }
  std::size_t size() const { return values_.size(); }

 private:
  FlatIndex<K> index_;
  std::vector<V> values_;
};

class SecondSet {
 public:
  [[gnu::always_inline]] void mark(std::uint64_t second) {
    const std::size_t word = second / 64;
    if (word >= bits_.size()) [[unlikely]] {
      if (second >= (std::uint64_t{1} << 32)) return;
      bits_.resize(word + 1, 0);
    }
    bits_[word] |= std::uint64_t{1} << (second % 64);
  }
  std::uint64_t count() const {
    std::uint64_t n = 0;
    for (auto w : bits_) n += static_cast<std::uint64_t>(std::popcount(w));
    return n;
  }

 private:
  std::vector<std::uint64_t> bits_;
};

struct PlayerTally {
  std::uint32_t unit = 0;
  std::string name;
  std::string realm;
  SecondSet active;
  std::set<std::string, std::less<>> consumables_used;
  OrderedMap<std::uint64_t, AbilityTally> damage_abilities;
  OrderedMap<std::uint32_t, AbilityTally> healing_abilities;
  OrderedMap<std::uint32_t, AbilityTally> taken_abilities;
  OrderedMap<std::uint32_t, BuffTrack> buffs;
  std::uint64_t damage_done = 0;
  std::uint64_t healing_done = 0;
  std::uint64_t raw_healing = 0;
  std::uint64_t damage_taken = 0;
  std::uint32_t deaths = 0;
  std::uint32_t casts = 0;
  std::uint32_t interrupts = 0;
  std::uint32_t dispels = 0;
  std::uint32_t tank_casts = 0;
};

struct Enemy {
  std::uint32_t unit = 0;
  std::string name;
  std::uint32_t npc_id = 0;
  std::uint64_t damage_taken = 0;
};

struct ReplaySample {
  std::uint32_t unit = 0;
  std::uint32_t name = 0;  // text id
  float x = 0;
  float y = 0;
  std::uint16_t class_label = kNoClassLabel;
  std::uint16_t role_label = kDpsLabel;
  bool is_boss = false;
  std::uint8_t hp_pct = 0;
};

struct FightState {
  std::string name;
  std::uint32_t encounter_id = 0;
  bool is_boss = false;
  bool kill = false;
  std::int64_t start_ts = 0;
  std::int64_t last_ts = 0;
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  OrderedMap<std::uint32_t, PlayerTally> players;
  OrderedMap<std::uint32_t, Enemy> enemies;
  std::unordered_set<std::uint32_t> killed;
  std::vector<DeathRecap> deaths;
  std::vector<MechanicEvent> mechanics;
  std::vector<std::uint64_t> damage_buckets;  // by bucket number
  std::vector<std::uint64_t> healing_buckets;
  std::uint32_t serial = 0;
  std::vector<std::vector<ReplaySample>> replay;  // by step
  std::uint32_t ui_map_id = 0;
};

void add_bucket(std::vector<std::uint64_t>& buckets, std::uint32_t bucket, std::uint64_t amount);

// Whether `a` lies more than `gap` (at least 0) before `b`, without overflow.
inline bool earlier_by_more(std::int64_t a, std::int64_t b, std::int64_t gap) {
  std::int64_t a_plus;
  if (__builtin_add_overflow(a, gap, &a_plus)) return false;
  return a_plus < b;
}

// How long `later` is after `earlier`, 0 when it is not, at most the largest int64.
inline std::int64_t ms_after(std::int64_t later, std::int64_t earlier) {
  std::int64_t d;
  if (__builtin_sub_overflow(later, earlier, &d)) return later > earlier ? std::numeric_limits<std::int64_t>::max() : 0;
  return d > 0 ? d : 0;
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

[[gnu::always_inline]] inline void add_bucket(std::vector<std::uint64_t>& buckets, std::uint32_t bucket, std::uint64_t amount) {
  if (bucket >= buckets.size()) [[unlikely]] buckets.resize(bucket + 1, 0);
  buckets[bucket] = add_sat(buckets[bucket], amount);
}

// A ratio as per cent with one decimal, at most 100.0.
double capped_share(double part, double whole) {
  return std::min(std::round(part / whole * 1000.0), 1000.0) / 10.0;
}

std::optional<double> read_double(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<float> read_float(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> read_map_id(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void prepare_analysis_block(Block& block, LogLayout start);

class Analyzer {
 public:
  explicit Analyzer(const AnalysisInput& input) : input_(input) {
    caller_realm_ = std::string(trim(input.realm));
    log_realm_ = caller_realm_;
    empty_text_ = names_.intern("");
  }

  void feed(Block& block) {
    const auto& in = std::any_cast<const BlockFacts&>(block.extra);
    // The block was prepared before the session it continues was known; its lines are read
    // again under that session's header when it reads any of them otherwise.
    if (in.start_layout != session_ && !same_under(in.reading.reads, session_)) prepare_analysis_block(block, session_);
    if (in.reading.header_seen) session_ = in.reading.layout;
    // The block's own numbers of units and texts, as the whole log's.
    unit_of_local_.clear();
    for (const auto& e : in.units.entries()) unit_of_local_.push_back(unit_of(e.text, e.hash));
    text_of_local_.clear();
    for (const auto& e : in.texts.entries()) text_of_local_.push_back(names_.intern(e.text, e.hash));
    short_of_local_.clear();
    inferred_of_local_.clear();
    for (const auto& e : in.texts.entries()) {
      short_of_local_.push_back(e.short_name == kNoText ? kNone : text_of_local_[e.short_name]);
      inferred_of_local_.push_back(e.inferred);
    }
    const std::uint64_t first_line = line_no_;
    for (const Fact& fact : in.facts) {
      std::int64_t now = fact.stamp;
      // Mostly the stamp is at most 180 days before the previous one: no rollover.
      if (!has_previous_ || earlier_by_more(now, previous_ms_, kRolloverBackMs)) {
        auto moved = apply_year_rollover(fact.stamp, has_previous_, previous_ms_);
        if (!moved) continue;
        now = *moved;
        if (!first_ts_) first_ts_ = now;
        has_previous_ = true;
      }
      line_no_ = first_line + fact.line;
      previous_ms_ = now;
      last_ts_ = now;
      handle(now, block, fact);
    }
    line_no_ = first_line + in.text_lines;
  }

  Result<CombatLogAnalysis> finish();

 private:
  void close_current() {
    if (current_) {
      closed_.push_back(std::move(*current_));
      current_.reset();
    }
  }

  void start_fight(std::int64_t now, std::uint32_t encounter, std::string name, bool is_boss) {
    current_.emplace();
    current_->serial = ++fight_serial_;
    current_->name = std::move(name);
    current_->encounter_id = encounter;
    current_->is_boss = is_boss;
    current_->start_ts = now;
    current_->last_ts = now;
    current_->start_line = line_no_;
    current_->end_line = line_no_;
  }

  std::uint32_t unit_of(std::string_view guid, std::uint64_t hash) {
    std::uint32_t id = guids_.intern(guid, hash);
    if (id >= units_.size()) {
      Unit unit;
      unit.player = is_player_guid(guid);
      unit.npc = is_npc_guid(guid);
      unit.pet_prefix = guid.starts_with("Pet-");
      units_.push_back(unit);
    }
    return id;
  }

  const RosterEntry* roster_of(std::uint32_t unit) const {
    auto r = units_[unit].roster;
    return r == kNone ? nullptr : &roster_[r];
  }

  // `named`: the name field is neither empty nor "nil"; `name_text`: its text id.
  void note_player(std::uint32_t unit, bool named, std::uint32_t name_text) {
    Unit& u = units_[unit];
    if (u.named || !u.player || !named) return;
    if (!log_realm_.empty() && u.roster != kNone && !roster_[u.roster].name.empty()) {
      u.named = true;  // none of the three changes back
      return;
    }
    add_player(unit, name_text);
  }
  [[gnu::noinline]] void add_player(std::uint32_t unit, std::uint32_t name_text) {
    Unit& u = units_[unit];
    const bool need_realm = log_realm_.empty();
    auto [name, realm] = split_name_realm(names_.text(name_text));
    if (need_realm && !realm.empty()) log_realm_ = realm;
    if (u.roster == kNone) {
      u.roster = static_cast<std::uint32_t>(roster_.size());
      roster_.push_back(RosterEntry{std::move(name), std::move(realm)});
    } else if (roster_[u.roster].name.empty()) {
      roster_[u.roster].name = std::move(name);
    }
  }

  [[gnu::always_inline]] PlayerTally& tally(FightState& fight, std::uint32_t unit) {
    const Unit& u = units_[unit];
    if (u.tally_serial == fight.serial) [[likely]] return fight.players.values()[u.tally_index];
    return new_tally(fight, unit);
  }
  [[gnu::noinline]] PlayerTally& new_tally(FightState& fight, std::uint32_t unit) {
    Unit& u = units_[unit];
    u.tally_serial = fight.serial;
    u.tally_index = static_cast<std::uint32_t>(fight.players.size());
    return fight.players.get(unit, [&] {
      PlayerTally t;
      t.unit = unit;
      if (const RosterEntry* entry = roster_of(unit)) {
        t.name = entry->name;
        t.realm = entry->realm;
      } else {
        t.name = "Player";
      }
      return t;
    });
  }

  RecentRing& ring(const FightState& fight, std::uint32_t unit) {
    Unit& u = units_[unit];
    if (u.recent == kNone) {
      u.recent = static_cast<std::uint32_t>(rings_.size());
      rings_.emplace_back();
    }
    RecentRing& r = rings_[u.recent];
    if (r.serial != fight.serial) {
      r.serial = fight.serial;
      r.start = 0;
      r.count = 0;
    }
    return r;
  }
  std::uint16_t label(std::string_view text) {
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      if (labels_[i] == text) return static_cast<std::uint16_t>(i);
    }
    labels_.push_back(text);
    return static_cast<std::uint16_t>(labels_.size() - 1);
  }

  // A text of the current block by its block-local number: its id, and the text itself.
  std::uint32_t text_id(std::uint32_t local) const { return text_of_local_[local]; }
  const std::string& text(std::uint32_t local) const { return names_.text(text_of_local_[local]); }
  // A unit name's name without realm, by the unit name's block-local number.
  std::uint32_t short_id(std::uint32_t local) const { return short_of_local_[local]; }
  const std::string& short_text(std::uint32_t local) const { return names_.text(short_of_local_[local]); }

  [[gnu::always_inline]] inline void handle(std::int64_t now, const Block& block, const Fact& x);
  [[gnu::always_inline]] inline void count(FightState& fight, std::int64_t now, const Fact& x, std::uint32_t src,
                                           std::uint32_t dst, std::uint32_t owner, bool src_pet, bool src_enemy,
                                           bool dst_enemy);
  void replay_sample(FightState& fight, std::int64_t offset, const Fact& x, std::uint32_t src, std::uint32_t dst,
                     bool src_enemy, bool dst_enemy);
  // What a finished fight adds to the whole log's figures, applied in fight order.
  struct FightNotes {
    bool recognised = false;
    std::string_view zone;  // a boss's zone found in the fight
  };
  // Reads the whole log's state without changing it, so that fights finish side by side.
  std::optional<FightAnalysis> finish_fight(FightState& fight, FightNotes& notes) const;
  // The `keep` largest by total (equal totals in the order first met), named.
  std::vector<AbilityBreakdown> breakdowns(std::vector<AbilityTally> tallies, std::size_t keep) const;

  const AnalysisInput& input_;
  std::string caller_realm_;
  std::string log_realm_;
  std::string zone_;        // the last ZONE_CHANGE
  std::string found_zone_;  // found while finishing
  std::uint64_t line_no_ = 0;
  LogLayout session_;  // the layout of the logging session read so far
  bool has_previous_ = false;
  std::int64_t previous_ms_ = 0;
  std::optional<std::int64_t> first_ts_;
  std::int64_t last_ts_ = 0;
  std::uint32_t fight_serial_ = 0;
  TextTable guids_;
  TextTable names_;
  std::uint32_t empty_text_ = 0;  // the id of ""
  std::vector<Unit> units_;
  std::vector<RosterEntry> roster_;
  std::vector<RecentRing> rings_;
  std::vector<std::string_view> labels_ = {"", "Unknown", "dps"};  // by the numbers above
  std::vector<std::uint32_t> unit_of_local_;  // the current block's units as unit ids
  std::vector<std::uint32_t> text_of_local_;  // the current block's texts as text ids
  std::vector<std::uint32_t> short_of_local_;  // a unit name's name without realm, as a text id
  std::vector<const ClassEntry*> inferred_of_local_;  // what a spell name tells of its caster
  std::optional<FightState> current_;
  std::vector<FightState> closed_;
  std::uint32_t boss_kills_ = 0;
  std::uint32_t wipes_ = 0;
  OrderedMap<std::uint32_t, FightPlayerRow> participants_;
  std::optional<std::string> first_recognised_name_;
};

inline void Analyzer::handle(std::int64_t now, const Block& block, const Fact& x) {
  switch (x.op) {
    case Op::Skip:
      return;
    case Op::Zone:
      zone_ = std::string(trim(x.fields(block)[2]));
      return;
    case Op::EncounterStart: {
      const FieldSpan f = x.fields(block);
      close_current();
      std::uint32_t id = parse_spell_id(field_at(f, 1));
      std::string name = f.size() >= 3 && !f[2].empty() ? std::string(f[2]) : format("Encounter #{}", id);
      start_fight(now, id, std::move(name), true);
      return;
    }
    case Op::EncounterEnd: {
      if (!current_) return;
      const FieldSpan f = x.fields(block);
      current_->last_ts = std::max(current_->last_ts, now);
      if (current_->encounter_id == 0) current_->encounter_id = parse_spell_id(field_at(f, 1));
      current_->end_line = line_no_;
      current_->kill = parse_spell_id(field_at(f, 5)) == 1;
      close_current();
      return;
    }
    case Op::Unit:
      break;
  }
  const std::uint32_t src = unit_of_local_[x.src];
  const std::uint32_t dst = unit_of_local_[x.dst];
  note_player(src, x.has(kSourceNamed), text_id(x.src_name));
  note_player(dst, x.has(kDestNamed), text_id(x.dst_name));
  if (x.has(kSummon) && units_[src].player && units_[dst].npc) units_[dst].owner = src;

  std::uint32_t owner = kNone;
  bool src_pet = false;
  if (units_[src].player) {
    owner = src;
  } else if (units_[src].owner != kNone) {
    owner = units_[src].owner;
    src_pet = true;
  }
  const bool dst_enemy = !units_[dst].player && units_[dst].npc && units_[dst].owner == kNone;
  const bool src_enemy = owner == kNone && units_[src].npc;

  // Class inference from the spells a player casts.
  if (x.has(kInferred) && owner != kNone && !src_pet && !units_[owner].class_settled &&
      units_[owner].roster != kNone) {
    const ClassEntry* inferred = inferred_of_local_[x.ability];
    RosterEntry& entry = roster_[units_[owner].roster];
    units_[owner].class_settled = entry.class_known && entry.spec_locked;
    if (!entry.class_known) {
      entry.class_name = inferred->class_name;
      entry.class_known = entry.class_name != "Unknown";
      entry.class_label = label(entry.class_name);
    }
    if (!entry.spec_locked) {
      entry.spec_name = inferred->spec_name;
      if (entry.role != inferred->role) {
        entry.role = inferred->role;
        entry.role_label = label(entry.role);
      }
      entry.spec_locked = inferred->spec_name != inferred->class_name;
    }
  }

  const bool qualifying = ((owner != kNone && dst_enemy) || (src_enemy && units_[dst].player)) && x.has(kDamageOrMissed);
  if (current_ && !current_->is_boss && qualifying &&
      earlier_by_more(current_->last_ts, now, kPullGapMs)) {
    close_current();
  }
  if (!current_ && qualifying) {
    const std::string& enemy_name = short_text(dst_enemy ? x.dst_name : x.src_name);
    start_fight(now, 0, enemy_name.empty() ? std::string("Combat Pull") : std::string(enemy_name), false);
  }
  if (!current_) return;
  current_->end_line = line_no_;
  if (qualifying) current_->last_ts = now;
  if (x.count != Count::None) count(*current_, now, x, src, dst, owner, src_pet, src_enemy, dst_enemy);
}

inline void Analyzer::count(FightState& fight, std::int64_t now, const Fact& x, std::uint32_t src,
                            std::uint32_t dst, std::uint32_t owner, bool src_pet, bool src_enemy, bool dst_enemy) {
  const std::int64_t offset = ms_after(now, fight.start_ts);
  // Worked out where a line is counted for a player.
  auto second = [&] { return static_cast<std::uint64_t>(offset) / 1000; };
  auto bucket = [&] {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(offset) / 2000, kMaxBucket));
  };
  const bool dst_player = units_[dst].player;
  auto damage_ability = [&](PlayerTally& t) __attribute__((always_inline)) -> AbilityTally& {
    const std::uint64_t key = (static_cast<std::uint64_t>(x.spell) << 1) | (src_pet ? 1 : 0);
    return t.damage_abilities.get(key, [&] { return AbilityTally{x.spell, text_id(x.ability), src_pet}; });
  };

  switch (x.count) {
    case Count::None:
      return;
    case Count::Damage: {
      if (x.has(kSample)) replay_sample(fight, offset, x, src, dst, src_enemy, dst_enemy);
      const std::uint64_t effective = x.amount - std::min(x.overkill, x.amount);
      if (owner != kNone && dst_enemy) {
        PlayerTally& t = tally(fight, owner);
        t.damage_done = add_sat(t.damage_done, effective);
        t.active.mark(second());
        AbilityTally& a = damage_ability(t);
        a.total = add_sat(a.total, effective);
        ++a.hits;
        if (x.has(kCrit)) ++a.crits;
        if (x.has(kGlancing)) ++a.glancing;
        a.max_hit = std::max(a.max_hit, effective);
        add_bucket(fight.damage_buckets, bucket(), effective);
        Unit& d = units_[dst];
        if (d.enemy_serial != fight.serial) {
          d.enemy_serial = fight.serial;
          d.enemy_index = static_cast<std::uint32_t>(fight.enemies.size());
          fight.enemies.get(dst, [&] { return Enemy{dst, short_text(x.dst_name), npc_id_from_guid(guids_.text(dst)), 0}; });
        }
        Enemy& e = fight.enemies.values()[d.enemy_index];
        e.damage_taken = add_sat(e.damage_taken, effective);
      }
      if (dst_player) {
        PlayerTally& t = tally(fight, dst);
        t.damage_taken = add_sat(t.damage_taken, x.amount);
        AbilityTally& a = t.taken_abilities.get(x.spell, [&] { return AbilityTally{x.spell, text_id(x.ability)}; });
        a.total = add_sat(a.total, x.amount);
        ++a.hits;
        if (x.has(kCrit)) ++a.crits;
        if (x.has(kCrushing)) ++a.crushing;
        a.max_hit = std::max(a.max_hit, x.amount);
        ring(fight, dst).remember(RecentEvent{offset, false, short_id(x.src_name), text_id(x.ability), x.spell, x.amount,
                               x.overkill, x.has(kCrit), x.has(kCrushing)});
      }
      return;
    }
    case Count::Miss: {
      if (owner == kNone || !dst_enemy) return;
      AbilityTally& a = damage_ability(tally(fight, owner));
      if (x.has(kDodge)) {
        ++a.dodges;
      } else if (x.has(kParry)) {
        ++a.parries;
      } else {
        ++a.misses;
      }
      return;
    }
    case Count::Heal: {
      const std::uint64_t effective = add_sat(x.amount - std::min(x.overkill, x.amount), x.absorbed());
      if (owner != kNone) {
        PlayerTally& t = tally(fight, owner);
        t.raw_healing = add_sat(t.raw_healing, x.amount);
        t.healing_done = add_sat(t.healing_done, effective);
        t.active.mark(second());
        AbilityTally& a = t.healing_abilities.get(x.spell, [&] { return AbilityTally{x.spell, text_id(x.ability)}; });
        a.total = add_sat(a.total, effective);
        a.overheal = add_sat(a.overheal, x.overkill);
        ++a.hits;
        if (x.has(kCrit)) ++a.crits;
        a.max_hit = std::max(a.max_hit, effective);
        add_bucket(fight.healing_buckets, bucket(), effective);
      }
      if (effective != 0 && dst_player) {
        tally(fight, dst);
        ring(fight, dst).remember(
            RecentEvent{offset, true, short_id(x.src_name), text_id(x.ability), x.spell, effective, 0, x.has(kCrit), false});
      }
      return;
    }
    case Count::Cast: {
      if (owner == kNone || src_pet) return;
      PlayerTally& t = tally(fight, owner);
      ++t.casts;
      t.active.mark(second());
      if (x.has(kConsumable) && !t.consumables_used.contains(text(x.ability))) t.consumables_used.emplace(text(x.ability));
      if (x.has(kTankCast)) ++t.tank_casts;
      return;
    }
    case Count::Interrupt:
    case Count::Dispel: {
      if (owner == kNone) return;
      const bool interrupt = x.count == Count::Interrupt;
      PlayerTally& t = tally(fight, owner);
      if (interrupt) {
        ++t.interrupts;
      } else {
        ++t.dispels;
      }
      if (fight.mechanics.size() < kMaxMechanics) {
        const RosterEntry* entry = roster_of(owner);
        fight.mechanics.push_back(MechanicEvent{offset, interrupt ? "interrupt" : "dispel", t.name,
                                                std::string(entry ? entry->class_name : std::string_view("Unknown")),
                                                short_text(x.dst_name), text(x.extra())});
      }
      return;
    }
    case Count::Aura:
    case Count::AuraRemoved: {
      if (!dst_player || !x.has(kAuraOk)) return;
      BuffTrack& b = tally(fight, dst).buffs.get(x.spell, [&] {
        BuffTrack track;
        track.name = text_id(x.ability);
        track.spell_id = x.spell;
        const BuffClass kind = classify_buff(text(x.ability));
        track.is_consumable = kind.is_consumable;
        track.is_world_buff = kind.is_world_buff;
        return track;
      });
      const auto at = static_cast<std::uint64_t>(offset);
      if (x.count == Count::AuraRemoved) {
        const std::uint64_t from = b.active ? b.since : 0;
        b.total_ms = add_sat(b.total_ms, at > from ? at - from : 0);
        b.active = false;
        b.applications = std::max<std::uint32_t>(b.applications, 1);
      } else {
        ++b.applications;
        if (!b.active) {
          b.active = true;
          b.since = at;
        }
      }
      return;
    }
    case Count::Died:
    case Count::PartyKill: {
      if (x.count == Count::Died && dst_player) {
        if (x.has(kFeign)) return;
        PlayerTally& t = tally(fight, dst);
        ++t.deaths;
        DeathRecap recap;
        recap.player_name = t.name;
        const RosterEntry* entry = roster_of(dst);
        recap.player_class = std::string(entry ? entry->class_name : std::string_view("Unknown"));
        recap.offset_ms = offset;
        const RecentEvent* killing = nullptr;
        const RecentRing& recent = ring(fight, dst);
        for (std::size_t i = 0; i < recent.count; ++i) {
          const RecentEvent& e = recent.events[(recent.start + i) % kRecentEvents];
          if (static_cast<__int128>(offset) - e.offset > 12000) continue;
          recap.events.push_back(DeathRecapEvent{e.offset, e.heal ? "heal" : "dmg", names_.text(e.source_name),
                                                 names_.text(e.ability_name), e.spell_id, e.amount, e.overkill,
                                                 e.crit, e.crushing});
          if (!e.heal) killing = &e;
        }
        recap.killing_source = killing ? names_.text(killing->source_name) : "Environment";
        recap.killing_ability = killing ? names_.text(killing->ability_name) : "Fatal Damage";
        recap.killing_amount = killing ? killing->amount : 0;
        fight.deaths.push_back(std::move(recap));
      } else if (dst_enemy) {
        fight.killed.insert(dst);
        fight.last_ts = now;
      }
      return;
    }
  }
}

void Analyzer::replay_sample(FightState& fight, std::int64_t offset, const Fact& x, std::uint32_t src,
                             std::uint32_t dst, bool src_enemy, bool dst_enemy) {
  const auto step = static_cast<std::uint64_t>(offset) / 2000;
  if (step >= kReplaySteps) return;
  if (fight.ui_map_id == 0) fight.ui_map_id = x.map();
  if (x.map() != fight.ui_map_id) return;
  std::uint32_t unit;
  std::uint32_t name;
  bool boss;
  if (x.has(kSampleSource)) {
    unit = src;
    name = short_id(x.src_name);
    boss = src_enemy;
  } else if (x.has(kSampleDest)) {
    unit = dst;
    name = short_id(x.dst_name);
    boss = dst_enemy && !units_[dst].pet_prefix;
  } else {
    return;
  }
  if (name == empty_text_) return;
  const RosterEntry* entry = roster_of(unit);
  ReplaySample sample{unit,
                      name,
                      x.x(),
                      x.y(),
                      entry ? entry->class_label : std::uint16_t{kNoClassLabel},
                      entry ? entry->role_label : std::uint16_t{kDpsLabel},
                      boss,
                      x.hp_pct};
  if (fight.replay.size() <= step) fight.replay.resize(step + 1);
  auto& samples = fight.replay[step];
  // Where the unit's sample of this step sits, remembered on the unit.
  Unit& u = units_[unit];
  if (u.replay_serial == fight.serial && u.replay_step == step) {
    samples[u.replay_index] = sample;
    return;
  }
  u.replay_serial = fight.serial;
  u.replay_step = static_cast<std::uint32_t>(step);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].unit == unit) {
      u.replay_index = static_cast<std::uint32_t>(i);
      samples[i] = sample;
      return;
    }
  }
  u.replay_index = static_cast<std::uint32_t>(samples.size());
  samples.push_back(sample);
}

template <class T, class Key>
void sort_desc_keep(std::vector<T>& items, Key key, std::size_t keep) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) > key(b); });
  if (items.size() > keep) items.resize(keep);
}

std::vector<AbilityBreakdown> Analyzer::breakdowns(std::vector<AbilityTally> tallies, std::size_t keep) const {
  sort_desc_keep(tallies, [](const AbilityTally& a) { return a.total; }, keep);
  std::vector<AbilityBreakdown> out;
  out.reserve(tallies.size());
  for (const AbilityTally& a : tallies) {
    const std::string& name = names_.text(a.name);
    out.push_back(AbilityBreakdown{a.spell_id, a.is_pet ? format("Pet: {}", name) : name, a.total, a.overheal, a.hits,
                                   a.crits, a.glancing, a.crushing, a.misses, a.dodges, a.parries, a.max_hit,
                                   a.is_pet});
  }
  return out;
}

std::optional<FightAnalysis> Analyzer::finish_fight(FightState& fight, FightNotes& notes) const {
  std::uint64_t total_damage = 0, total_healing = 0;
  for (const auto& t : fight.players.values()) {
    total_damage = add_sat(total_damage, t.damage_done);
    total_healing = add_sat(total_healing, t.healing_done);
  }
  const __int128 span = static_cast<__int128>(fight.last_ts) - fight.start_ts;
  std::uint64_t duration =
      span > 0 ? static_cast<std::uint64_t>(std::min<__int128>(span, std::numeric_limits<std::uint64_t>::max())) : 0;
  bool recognised = false;
  if (!fight.is_boss) {
    if (duration < 5000 || (total_damage == 0 && total_healing == 0)) return std::nullopt;
    const Enemy* main = nullptr;
    const auto& enemies = fight.enemies.values();
    for (std::size_t i = 0; i < enemies.size(); ++i) {
      if (!main || enemies[i].damage_taken > main->damage_taken) main = &enemies[i];
    }
    if (main) {
      const std::uint32_t main_unit = main->unit;
      if (!main->name.empty()) fight.name = main->name;
      if (auto boss = boss_encounter_for_npc(main->npc_id, main->name)) {
        fight.encounter_id = boss->encounter_id;
        notes.zone = boss->zone;
        recognised = true;
        fight.kill = fight.killed.contains(main_unit);
      } else if (duration >= 18000 && main->damage_taken >= 45000) {
        recognised = true;
        fight.encounter_id = main->npc_id == 0 ? 99001 : 95000 + main->npc_id % 50000;
        fight.kill = fight.killed.contains(main_unit);
      } else {
        fight.kill = !fight.killed.empty();
      }
    }
  } else {
    if (duration < 1001) duration = 1000;
    for (const auto& e : fight.enemies.values()) {
      if (auto boss = boss_encounter_for_npc(e.npc_id, e.name)) {
        notes.zone = boss->zone;
        break;
      }
    }
    recognised = true;
  }
  notes.recognised = recognised;
  const double seconds = std::max(static_cast<double>(duration) / 1000.0, 1.0);
  const double minutes = std::max(seconds / 60.0, 0.05);
  const double dur = static_cast<double>(duration);

  FightAnalysis out;
  for (auto& t : fight.players.values()) {
    if (t.damage_done == 0 && t.healing_done == 0 && t.damage_taken == 0 && t.casts == 0) continue;
    PlayerSummary s;
    const RosterEntry* entry = roster_of(t.unit);
    s.guid = guids_.text(t.unit);
    s.name = t.name;
    s.realm = t.realm.empty() ? log_realm_ : t.realm;
    s.class_name = std::string(entry ? entry->class_name : std::string_view("Unknown"));
    s.spec_name = entry && !entry->spec_name.empty() ? std::string(entry->spec_name) : s.class_name;
    s.role = std::string(entry ? entry->role : std::string_view("dps"));
    if (t.tank_casts >= 5 && t.damage_taken > total_damage / 20) {
      s.role = "tank";
      if (s.class_name == "Druid") {
        s.spec_name = "Feral (Tank)";
      } else if (s.class_name == "Paladin") {
        s.spec_name = "Protection";
      } else if (s.class_name == "Warrior" && s.spec_name == "Warrior") {
        s.spec_name = "Protection";
      }
    } else if (static_cast<__int128>(t.healing_done) > 2 * static_cast<__int128>(t.damage_done) &&
               t.healing_done >= 2001) {
      s.role = "healer";
    }
    std::set<std::string, std::less<>> consumables(t.consumables_used.begin(), t.consumables_used.end());
    std::set<std::string, std::less<>> world;
    for (const auto& b : t.buffs.values()) {
      if (b.is_consumable) consumables.insert(names_.text(b.name));
      if (b.is_world_buff) world.insert(names_.text(b.name));
    }
    s.consumables.assign(consumables.begin(), consumables.end());
    s.world_buffs.assign(world.begin(), world.end());
    for (const auto& b : t.buffs.values()) {
      std::uint64_t total = b.total_ms;
      if (b.active) total = add_sat(total, duration > b.since ? duration - b.since : 0);
      s.buffs.push_back(BuffUptime{b.spell_id, names_.text(b.name), capped_share(static_cast<double>(total), dur),
                                   std::max<std::uint32_t>(b.applications, 1), b.is_consumable, b.is_world_buff});
    }
    sort_desc_keep(s.buffs, [](const BuffUptime& b) { return b.uptime_pct; }, 28);
    s.damage_abilities = breakdowns(t.damage_abilities.values(), 20);
    s.healing_abilities = breakdowns(t.healing_abilities.values(), 16);
    s.damage_taken_abilities = breakdowns(t.taken_abilities.values(), 12);
    const std::uint64_t active_seconds = t.active.count();
    s.active_time_ms = std::min<std::uint64_t>(active_seconds > std::numeric_limits<std::uint64_t>::max() / 1000
                                                   ? std::numeric_limits<std::uint64_t>::max()
                                                   : active_seconds * 1000,
                                               duration);
    s.active_pct = capped_share(static_cast<double>(s.active_time_ms), dur);
    s.overheal_pct = t.raw_healing > 0
                         ? std::round(static_cast<double>(t.raw_healing - std::min(t.healing_done, t.raw_healing)) /
                                      static_cast<double>(t.raw_healing) * 1000.0) /
                               10.0
                         : 0.0;
    s.damage_done = t.damage_done;
    s.healing_done = t.healing_done;
    s.raw_healing = t.raw_healing;
    s.damage_taken = t.damage_taken;
    s.dps = one_decimal(static_cast<double>(t.damage_done) / seconds);
    s.hps = one_decimal(static_cast<double>(t.healing_done) / seconds);
    s.damage_pct = total_damage != 0
                       ? std::round(static_cast<double>(t.damage_done) / static_cast<double>(total_damage) * 1000.0) / 10.0
                       : 0.0;
    s.cpm = one_decimal(static_cast<double>(t.casts) / minutes);
    s.deaths = t.deaths;
    s.casts = t.casts;
    s.interrupts = t.interrupts;
    s.dispels = t.dispels;
    out.players.push_back(std::move(s));
  }
  std::stable_sort(out.players.begin(), out.players.end(),
                   [](const PlayerSummary& a, const PlayerSummary& b) { return a.damage_done > b.damage_done; });

  const std::uint64_t buckets = std::min<std::uint64_t>(duration / 2000 + 1, kMaxBucket);
  auto timeline = [&](const std::vector<std::uint64_t>& sums) {
    std::vector<std::uint32_t> line(buckets, 0);
    for (std::size_t i = 0; i < sums.size() && i < buckets; ++i) {
      line[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sums[i] / 2, std::numeric_limits<std::uint32_t>::max()));
    }
    return line;
  };
  out.timeline_dps = timeline(fight.damage_buckets);
  out.timeline_hps = timeline(fight.healing_buckets);
  out.coach_tips = build_coach_tips(out.players, fight.deaths, duration, recognised);

  float min_x = std::numeric_limits<float>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
  for (std::size_t step = 0; step < fight.replay.size(); ++step) {
    const auto& samples = fight.replay[step];
    if (samples.empty()) continue;
    ReplayFrame frame;
    frame.offset_ms = static_cast<std::uint64_t>(step) * 2000;
    for (const auto& sample : samples) {
      frame.samples.push_back(ReplayActor{names_.text(sample.name), std::string(labels_[sample.class_label]),
                                          std::string(labels_[sample.role_label]), sample.is_boss, sample.x,
                                          sample.y, sample.hp_pct});
      min_x = std::min(min_x, sample.x);
      max_x = std::max(max_x, sample.x);
      min_y = std::min(min_y, sample.y);
      max_y = std::max(max_y, sample.y);
    }
    std::stable_sort(frame.samples.begin(), frame.samples.end(),
                     [](const ReplayActor& a, const ReplayActor& b) { return a.actor_name < b.actor_name; });
    out.replay_frames.push_back(std::move(frame));
  }
  if (!out.replay_frames.empty() && std::isfinite(min_x) && std::isfinite(min_y)) {
    out.replay_bounds = ReplayBounds{fight.ui_map_id, min_x, max_x, min_y, max_y};
  }

  FightSummary& sum = out.summary;
  sum.encounter_id = fight.encounter_id;
  sum.name = fight.name;
  sum.is_boss = recognised;
  sum.kill = fight.kill;
  const __int128 start_offset = static_cast<__int128>(fight.start_ts) - first_ts_.value_or(fight.start_ts);
  sum.start_offset_ms = start_offset > 0 ? static_cast<std::int64_t>(std::min<__int128>(start_offset, std::numeric_limits<std::int64_t>::max())) : 0;
  sum.duration_ms = duration;
  sum.raid_size = static_cast<std::uint32_t>(out.players.size());
  sum.raid_dps = one_decimal(static_cast<double>(total_damage) / seconds);
  sum.raid_hps = one_decimal(static_cast<double>(total_healing) / seconds);
  sum.total_damage = total_damage;
  sum.total_healing = total_healing;
  sum.deaths_count = static_cast<std::uint32_t>(fight.deaths.size());
  sum.raw_start_line = fight.start_line;
  sum.raw_end_line = fight.end_line;
  out.deaths = std::move(fight.deaths);
  out.mechanics = std::move(fight.mechanics);
  return out;
}

Result<CombatLogAnalysis> Analyzer::finish() {
  close_current();
  // The fights finish on the workers; their figures then join the whole log's in order.
  std::vector<std::optional<FightAnalysis>> finished(closed_.size());
  std::vector<FightNotes> notes(closed_.size());
  {
    // Longest fights first, so that no long one is left for last.
    std::vector<std::uint32_t> order(closed_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto lines = [&](std::uint32_t i) { return closed_[i].end_line - closed_[i].start_line; };
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return lines(a) > lines(b); });
    const std::size_t helpers = std::min<std::size_t>(input_.workers, closed_.size() / 2);
    json::for_each_side_by_side(
        order.size(), [&](std::size_t k) { finished[order[k]] = finish_fight(closed_[order[k]], notes[order[k]]); },
        helpers + 1);
  }
  // Freed by one thread, so that no two queue for the heap they came from; not on the way to the
  // answer.
  free_later([fights = std::move(closed_)] {});
  closed_.clear();
  CombatLogAnalysis result;
  result.fights.reserve(finished.size());
  std::uint32_t kept = 0;
  for (std::size_t i = 0; i < finished.size(); ++i) {
    if (!finished[i]) continue;
    FightAnalysis& out = *finished[i];
    if (!notes[i].zone.empty() && found_zone_.empty()) found_zone_ = std::string(notes[i].zone);
    if (notes[i].recognised) {
      if (out.summary.kill) {
        ++boss_kills_;
      } else {
        ++wipes_;
      }
      if (!first_recognised_name_) first_recognised_name_ = out.summary.name;
    }
    out.summary.fight_id = ++kept;
    for (const auto& p : out.players) {
      FightPlayerRow& row = participants_.get(guids_.intern(p.guid), [&] {
        return FightPlayerRow{p.name, p.class_name, p.spec_name, p.role, 0, 0, 0};
      });
      row.total_damage = add_sat(row.total_damage, p.damage_done);
      row.total_healing = add_sat(row.total_healing, p.healing_done);
      row.deaths += p.deaths;
    }
    result.fights.push_back(std::move(out));
  }
  if (result.fights.empty()) return fail(std::string(kNoFightsMessage));
  if (!zone_.empty()) {
    result.zone_name = zone_;
  } else if (!found_zone_.empty()) {
    result.zone_name = found_zone_;
  } else if (first_recognised_name_) {
    result.zone_name = *first_recognised_name_;
  } else {
    result.zone_name = "Azeroth Raid / Dungeon";
  }
  if (!caller_realm_.empty()) {
    result.realm = caller_realm_;
  } else if (!log_realm_.empty()) {
    result.realm = log_realm_;
  } else {
    result.realm = input_.flavor == "forever" ? "Forever" : "Unknown";
  }
  std::string_view title = input_.title ? trim(*input_.title) : std::string_view();
  if (!title.empty()) {
    result.title = std::string(title);
  } else if (boss_kills_ != 0) {
    result.title = format("{} ({} Boss Kills)", result.zone_name, boss_kills_);
  } else {
    result.title = format("{} Combat Log", result.zone_name);
  }
  result.flavor = input_.flavor;
  if (first_ts_) {
    std::int64_t ms = *first_ts_;
    result.started_at = ms >= 0 ? ms / 1000 : -((-(ms + 1)) / 1000) - 1;
    const __int128 span = static_cast<__int128>(last_ts_) - *first_ts_;
    result.duration_ms = span > 0 ? static_cast<std::uint64_t>(span) : 0;
  }
  result.participants = std::move(participants_.values());
  std::stable_sort(result.participants.begin(), result.participants.end(),
                   [](const FightPlayerRow& a, const FightPlayerRow& b) { return a.total_damage > b.total_damage; });
  result.boss_kills = boss_kills_;
  result.wipes = wipes_;
  return result;
}

// The unit block before the suffix at `place` as a replay sample (health and position), when
// it holds one: blocks with a map id end in x, y, map id, facing and level.
void read_sample(FieldSpan f, const SuffixPlace& place, LineFacts& x) {
  if (place.block < 16) return;
  const std::size_t s = place.block_start();
  const std::size_t off = place.index;
  auto current = read_double(f[s + 2]);
  auto maximum = read_double(f[s + 3]);
  if (!current || !maximum || *current < 0 || *maximum <= 0 || *current > 1.5 * *maximum) return;
  const double hp = std::round(std::min(std::max(*current / *maximum * 100.0, 0.0), 100.0));
  auto fx = read_float(f[off - 5]);
  auto fy = read_float(f[off - 4]);
  auto fm = read_map_id(f[off - 3]);
  if (!fx || !fy || !fm) return;
  auto good = [](float v) { return std::isfinite(v) && std::fabs(v) > 0.01f && std::fabs(v) < 25000.0f; };
  if (!good(*fx) || !good(*fy) || *fm < 1 || *fm > 9999) return;
  x.sample = true;
  x.x = *fx;
  x.y = *fy;
  x.map = *fm;
  x.hp_pct = static_cast<std::uint8_t>(hp);
  x.sample_guid = f[s];
}

// How many of a line's first fields line_facts() reads for an event: it reads no field past
// these, and its checks of the field count give the same answers for the shortened list.
std::size_t fields_needed(Event kind) {
  switch (kind) {
    case Event::Ignored:
      return 1;
    case Event::Header:
      return 8;
    case Event::Cast:
    case Event::SwingMissed:
    case Event::Died:
    case Event::PartyKill:
    case Event::Summon:
    case Event::Other:
      return 11;  // the spell name at 10 at most
    case Event::Missed:
    case Event::Aura:
    case Event::AuraRemoved:
      return 13;
    case Event::Interrupt:
    case Event::Dispel:
      return 14;
    default:
      return std::numeric_limits<std::size_t>::max();  // amounts after the advanced block; stored fields
  }
}

// What the ordered pass needs of one line with a readable stamp. The spell names it looks up
// in the built-in tables are numbered in `texts`.
LineFacts line_facts(FieldSpan f, LocalTexts& texts, Reading& reading) {
  LineFacts x;
  const std::string_view event = f[0];
  const Event kind = event_kind(event);
  switch (kind) {
    case Event::Ignored:
      return x;
    case Event::Header:
      reading.layout = header_layout(f);
      reading.header_seen = true;
      return x;
    case Event::Zone:
      if (f.size() >= 3 && !trim(f[2]).empty()) x.op = Op::Zone;
      return x;
    case Event::EncounterStart:
      x.op = Op::EncounterStart;
      return x;
    case Event::EncounterEnd:
      x.op = Op::EncounterEnd;
      return x;
    default:
      break;
  }
  if (f.size() < 7) return x;
  std::size_t p;
  if (looks_like_unit_id(f[5])) {
    if (f.size() < 9) return x;
    x.dst_guid = f[5];
    x.dst_name = f[6];
    p = 9;
  } else {
    x.dst_guid = f[4];
    x.dst_name = f[5];
    p = 7;
  }
  x.op = Op::Unit;
  x.src_guid = f[1];
  x.src_name = f[2];
  x.summon = kind == Event::Summon;
  x.damage_or_missed = ends(event, "_DAMAGE") || ends(event, "_MISSED");
  // The spell name field, numbered once.
  std::uint32_t spell_name = kNoText;
  auto spell_name_number = [&] {
    if (spell_name == kNoText) spell_name = x.spell_name_number = texts.number(f[p + 1]);
    return spell_name;
  };
  if ((begins(event, "SPELL_") || begins(event, "RANGE_")) && p + 1 < f.size()) {
    x.inferred = texts.spell(spell_name_number()).inferred;
  }
  // The ability from the spell name field, or `fallback` when the line has none.
  auto ability_or = [&](std::string_view fallback) {
    if (p + 1 < f.size()) {
      x.ability = f[p + 1];
      x.ability_number = spell_name_number();
    } else {
      x.ability = fallback;
    }
  };
  auto name_or = [&](std::size_t i, std::string_view fallback) { return i < f.size() ? f[i] : fallback; };

  switch (kind) {
    case Event::SwingDamage:
    case Event::Damage: {
      const bool swing = kind == Event::SwingDamage;
      x.count = Count::Damage;
      std::size_t start = p;
      x.spell = 1;
      x.ability = "Melee";
      if (!swing) {
        x.spell = parse_spell_id(field_at(f, p));
        ability_or("Attack");
        start = p + 3;
      }
      const SuffixPlace place = locate_suffix(f, start, SuffixKind::Damage, reading.layout);
      reading.note(place);
      if (!place.fits) {
        x.count = Count::None;
        break;
      }
      read_sample(f, place, x);
      const DamageSuffix d = read_damage_suffix(f, place);
      x.amount = d.amount;
      x.overkill = d.overkill;
      x.crit = d.critical;
      x.glancing = d.glancing;
      x.crushing = d.crushing;
      break;
    }
    case Event::SwingMissed:
      x.count = Count::Miss;
      x.spell = 1;
      x.ability = "Melee";
      x.miss = name_or(p, std::string_view());
      break;
    case Event::Missed:
      x.count = Count::Miss;
      x.spell = parse_spell_id(field_at(f, p));
      ability_or("Attack");
      x.miss = name_or(p + 3, std::string_view());
      break;
    case Event::Heal: {
      x.count = Count::Heal;
      x.spell = parse_spell_id(field_at(f, p));
      ability_or("Heal");
      const SuffixPlace place = locate_suffix(f, p + 3, SuffixKind::Heal, reading.layout);
      reading.note(place);
      if (!place.fits) {
        x.count = Count::None;
        break;
      }
      const HealSuffix h = read_heal_suffix(f, place);
      x.amount = h.amount;
      x.overkill = h.overheal;
      x.absorbed = h.absorbed;
      x.crit = h.critical;
      break;
    }
    case Event::Cast: {
      x.count = Count::Cast;
      ability_or(std::string_view());
      const auto& spell = texts.spell(x.ability_number != kNoText ? x.ability_number : texts.number(x.ability));
      x.consumable = spell.consumable;
      x.tank_cast = spell.tank_cast;
      break;
    }
    case Event::Interrupt:
    case Event::Dispel:
      x.count = kind == Event::Interrupt ? Count::Interrupt : Count::Dispel;
      x.extra = name_or(p + 4, "Spell");
      break;
    case Event::Aura:
    case Event::AuraRemoved:
      x.count = kind == Event::AuraRemoved ? Count::AuraRemoved : Count::Aura;
      x.spell = parse_spell_id(field_at(f, p));
      ability_or("Aura");
      x.aura_ok = (p + 3 >= f.size() || f[p + 3] == "BUFF") && x.spell != 0;
      break;
    case Event::Died:
      x.count = Count::Died;
      x.feign = field_at(f, p) == "1";
      break;
    case Event::PartyKill:
      x.count = Count::PartyKill;
      break;
    default:
      break;
  }
  return x;
}

// The analysis's preparation of one trimmed, non-empty line of text: stamp, fields and what
// the line asks. `line` is its number among the block's lines of text.
void prepare_analysis_line(Block& block, std::string_view text, std::uint32_t line, BlockFacts& out) {
  Reading& reading = out.reading;
  auto parts = split_log_line(text);
  if (!parts) return;
  auto stamp = parse_log_timestamp_raw(parts->first, kDefaultYear);
  if (!stamp) return;
  // Fields are split into scratch memory; only the few events that the ordered pass reads
  // fields of keep theirs with the block.
  Fields& fields = out.scratch;
  fields.clear();
  const std::string_view event_text = parts->second;
  if (const std::size_t comma = plain_first_field(event_text); comma != std::string_view::npos) {
    // The rest splits on its own as it would after the first comma.
    fields.push_back(trim(event_text.substr(0, comma)));
    const std::size_t most = fields_needed(event_kind(fields[0]));
    if (most > 1) split_log_fields_append(event_text.substr(comma + 1), fields, most - 1);
  } else {
    split_log_fields_append(event_text, fields, 1);
    const std::size_t most = fields_needed(event_kind(fields[0]));
    if (most > 1) {
      fields.clear();
      split_log_fields_append(event_text, fields, most);
    }
  }
  const LineFacts facts = line_facts(fields, out.texts, reading);
  Fact& fact = out.facts.emplace_back(pack(facts, out));
  fact.stamp = *stamp;
  fact.line = line;
  if (facts.op == Op::Zone || facts.op == Op::EncounterStart || facts.op == Op::EncounterEnd) {
    fact.src = static_cast<std::uint32_t>(block.fields.size());
    fact.dst = static_cast<std::uint32_t>(fields.size());
    block.fields.insert(block.fields.end(), fields.begin(), fields.end());
  }
}

// Goes through the block's lines as cut_lines() does, but keeps no record per line: the
// ordered pass needs only the facts, each with its line number (lines that are not text have
// none).
void prepare_analysis_block(Block& block, LogLayout start) {
  if (!block.extra.has_value()) block.extra = BlockFacts();
  auto& out = std::any_cast<BlockFacts&>(block.extra);
  out.start_layout = start;
  out.reading = Reading{start};
  block.fields.clear();
  out.facts.clear();
  out.facts.reserve(block.bytes.size() / 64);
  out.units.clear();
  out.texts.clear();
  std::uint32_t text_lines = 0;
  for_each_line(block.bytes, [&](std::string_view text, bool is_text) {
    if (!is_text) return;
    ++text_lines;
    if (!text.empty()) prepare_analysis_line(block, text, text_lines, out);
  });
  out.text_lines = text_lines;
}

}  // namespace

namespace {

// The thread free_later() hands its holders to, started with the first. It lives as long as
// the process, which may end with holders not yet freed; a forked child, which has the record
// of its parent's thread but not the thread, frees what it hands over at once.
class Freer {
 public:
  static Freer& instance() {
    static Freer* const freer = new Freer;
    return *freer;
  }
  void add(std::move_only_function<void()> holder) {
    const pid_t me = ::getpid();
    const pid_t owner = owner_.load();
    if (owner != 0 && owner != me) {
      holder = nullptr;
      return;
    }
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(holder));
    if (!thread_) {
      owner_ = me;
      thread_ = std::make_unique<std::thread>([this] { run(); });
    }
    changed_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return !held_.empty(); });
      std::move_only_function<void()> next = std::move(held_.front());
      held_.pop_front();
      lock.unlock();
      next = nullptr;
      lock.lock();
      if (held_.empty()) {
        // What the freed holders leave at the heaps' tops goes back to the system.
        lock.unlock();
        ::malloc_trim(0);
        lock.lock();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::move_only_function<void()>> held_;
  std::unique_ptr<std::thread> thread_;
  std::atomic<pid_t> owner_{0};
};

}  // namespace

void free_later(std::move_only_function<void()> holder) { Freer::instance().add(std::move(holder)); }

double one_decimal(double value) { return std::round(value * 10.0) / 10.0; }

Result<CombatLogAnalysis> analyze_combat_log(ByteSource& lines, const AnalysisInput& input) {
  Analyzer analyzer(input);
  run_blocks(lines, input.workers, [](Block& block) { prepare_analysis_block(block, LogLayout{}); }, [&](Block& block) {
    analyzer.feed(block);
    return true;
  });
  return analyzer.finish();
}

std::vector<CoachTip> build_coach_tips(const std::vector<PlayerSummary>& players,
                                       const std::vector<DeathRecap>& deaths, std::uint64_t duration_ms,
                                       bool recognised) {
  std::vector<CoachTip> tips;
  auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  for (std::size_t i = 0; i < deaths.size() && i < 4; ++i) {
    const DeathRecap& death = deaths[i];
    auto player = std::find_if(players.begin(), players.end(),
                               [&](const PlayerSummary& p) { return p.name == death.player_name; });
    bool protected_ = false;
    if (player != players.end()) {
      for (const auto& c : player->consumables) {
        std::string l = lower(c);
        if (l.find("healing potion") != std::string::npos || l.find("healthstone") != std::string::npos ||
            l.find("protection potion") != std::string::npos || l.find("invulnerability") != std::string::npos) {
          protected_ = true;
          break;
        }
      }
    }
    if (protected_) continue;
    tips.push_back(CoachTip{
        "high", "Survival", death.player_name,
        format("{} died to {} ({}) without using a Healing/Protection Potion or Healthstone", death.player_name,
               death.killing_ability, death.killing_source),
        format("Died at {:.1f}s to {} ({} dmg). Pre-potting an elemental Protection Potion or popping Major Healing "
               "Potion / Healthstone prevents lethal spikes.",
               static_cast<double>(death.offset_ms) / 1000.0, death.killing_ability, death.killing_amount),
        std::string("Major Healing Potion")});
  }
  for (const auto& p : players) {
    if (p.role != "tank") continue;
    std::uint64_t crushing = 0, melee = 0;
    for (const auto& a : p.damage_taken_abilities) {
      crushing += a.crushing;
      if (a.name == "Melee") melee += a.hits;
    }
    if (crushing >= 3 && melee > 0 && static_cast<double>(crushing) / static_cast<double>(melee) * 100.0 >= 15.0) {
      tips.push_back(CoachTip{
          "high", "Mitigation", p.name,
          format("{} took {} Crushing Blows ({:.0f}% of boss melee swings)", p.name, crushing,
                 static_cast<double>(crushing) / static_cast<double>(melee) * 100.0),
          format("Keep {} active on cooldown to push Crushing Blows off the combat table, and pair with Greater "
                 "Stoneshield Potion on hard-hitting bosses.",
                 p.class_name == "Paladin" ? "Holy Shield" : "Shield Block"),
          std::string("Greater Stoneshield Potion")});
    }
  }
  if (duration_ms >= 25000 && recognised) {
    int given = 0;
    for (const auto& p : players) {
      if (given == 3) break;
      if (p.role != "dps" || !p.consumables.empty()) continue;
      ++given;
      const bool caster = p.class_name == "Warlock" || p.class_name == "Priest" || p.class_name == "Mage" ||
                          p.spec_name == "Elemental" || p.spec_name == "Balance";
      const std::string elixir = caster ? "Greater Arcane Elixir" : "Elixir of the Mongoose";
      tips.push_back(CoachTip{
          "medium", "Consumables", p.name, format("{} had 0 active combat consumables recorded", p.name),
          format("Popping {} + food buff before pull typically adds 6–11% sustained DPS across raid encounters.",
                 elixir),
          elixir});
    }
  }
  if (duration_ms >= 30000 && !players.empty()) {
    for (const auto& p : players) {
      if (p.role != "dps" || p.deaths != 0) continue;
      std::uint64_t attempts = 0, failed = 0;
      for (const auto& a : p.damage_abilities) {
        if (a.is_pet) continue;
        attempts += std::uint64_t{a.hits} + a.misses + a.dodges + a.parries;
        failed += std::uint64_t{a.misses} + a.dodges + a.parries;
      }
      if (attempts > 24) {
        const double share = static_cast<double>(failed) / static_cast<double>(attempts) * 100.0;
        if (share >= 16.0) {
          tips.push_back(CoachTip{
              "medium", "Throughput", p.name, format("{} lost {:.1f}% of attacks to Miss / Dodge / Parry", p.name, share),
              "Attacking from behind eliminates Boss Parries (14%), and reaching +305/+308 Weapon Skill + 6–9% Hit "
              "drastically reduces misses and glancing penalties.",
              std::nullopt});
        }
      }
      if (p.active_pct < 68.0) {
        tips.push_back(CoachTip{
            "medium", "Throughput", p.name,
            format("{} had {:.0f}% active combat casting/attacking uptime ({:.1f} CPM)", p.name, p.active_pct, p.cpm),
            "Minimize movement downtime using instant-cast GCDs while repositioning and chain-queue spells (ABC: "
            "Always Be Casting).",
            std::nullopt});
      }
    }
  }
  if (recognised && deaths.empty()) {
    std::uint64_t interrupts = 0;
    for (const auto& p : players) interrupts += p.interrupts;
    tips.push_back(CoachTip{
        "good", "Survival", std::nullopt, "Deathless pull — 0 player deaths recorded!",
        format("Clean survival execution across all {} raid members{}.", players.size(),
               interrupts > 0 ? format(" with {} successful interrupts", interrupts) : std::string()),
        std::nullopt});
  }
  return tips;
}

}  // namespace corvanthe::combat_log
