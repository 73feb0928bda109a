// Writes a realistic combat log for tests and benchmarks: a raid of 20 players (classes
// named by their spells, pets, a tank and healers) clearing bosses and trash, with zone
// changes, encounters, damage, misses, heals, auras, casts, interrupts and deaths. The same
// seed gives the same bytes.
//
//   combat_log_generate [--seed N] [--bytes N] [--old-layout] [--advanced] [--layout L]
//                       [--players N] [--long] [--stamps S] [--crlf] > WoWCombatLog.txt
//
// --players sets the raid's size (20), --long makes boss fights last 5 to 10 minutes (2 to 5),
// --stamps writes the time stamps as the game's clients do:
//   plain    "4/12 20:15:30.123" (the default);
//   classic  "4/12/2026 20:15:30.1234";
//   retail   "4/12/2026 20:15:30.1234-4".
//
// Layouts of the damage and heal lines, each under its own version header:
//   (default)      no unit block, no base amount (advanced logging off);
//   --advanced     a 17-field unit block, no base amount;
//   --layout v4    version 4: a 13-field block, no base amount;
//   --layout v9    version 9 (the classic clients): a 16-field block, a base amount after the amount;
//   --layout 18    the classic clients of 2024 (version 22): an 18-field block, a base amount;
//   --layout retail  a 19-field block and a base amount, spell damage tagged ST or AOE.
// With advanced logging the unit block of a spell's damage describes its target, that of a
// swing its attacker, that of a heal its target; the enemies' hit points in it fall by every
// hit's amount less its overkill.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/format.hpp"

namespace {

struct Unit {
  std::string guid;
  std::string name;
  std::string flags;
};

struct Member {
  Unit unit;
  std::vector<std::pair<int, std::string>> spells;  // id, name
  bool healer = false;
  bool tank = false;
};

struct Boss {
  std::uint32_t npc;
  std::uint32_t encounter;
  std::string name;
};

enum class Layout { None, Block17, Block18, V4, V9, Retail };
enum class Stamps { Plain, Classic, Retail };

struct Options {
  std::uint64_t seed = 1;
  bool old_layout = false;
  Layout layout = Layout::None;
  bool crlf = false;
  int players = 20;
  bool long_fights = false;
  Stamps stamps = Stamps::Plain;
};

class Generator {
 public:
  explicit Generator(const Options& options)
      : random_(options.seed), old_(options.old_layout), layout_(options.layout), stamps_(options.stamps),
        long_fights_(options.long_fights), end_(options.crlf ? "\r\n" : "\n") {
    const char* names[] = {"Thrall", "Jaina", "Anduin", "Valeera", "Rexxar", "Garrosh", "Uther",  "Guldan",
                           "Malfurion", "Tyrande", "Sylvanas", "Varian", "Medivh", "Khadgar", "Bolvar", "Magni",
                           "Baine",  "Velen", "Illidan", "Maiev"};
    const std::vector<std::vector<std::pair<int, std::string>>> kits = {
        {{23922, "Shield Slam"}, {7386, "Sunder Armor"}, {6572, "Revenge"}},
        {{133, "Fireball"}, {2948, "Scorch"}, {11366, "Pyroblast"}},
        {{2061, "Flash Heal"}, {2060, "Greater Heal"}, {139, "Renew"}},
        {{1752, "Sinister Strike"}, {2098, "Eviscerate"}, {5171, "Slice and Dice"}},
        {{19434, "Aimed Shot"}, {3044, "Arcane Shot"}, {75, "Auto Shot"}},
        {{12294, "Mortal Strike"}, {1464, "Heroic Strike"}, {5308, "Execute"}},
        {{635, "Holy Light"}, {19750, "Flash of Light"}, {20473, "Holy Shock"}},
        {{686, "Shadow Bolt"}, {172, "Corruption"}, {348, "Immolate"}},
        {{5185, "Healing Touch"}, {774, "Rejuvenation"}, {8936, "Regrowth"}},
        {{8092, "Mind Blast"}, {15407, "Mind Flay"}, {589, "Shadow Word: Pain"}},
    };
    for (int i = 0; i < options.players; ++i) {
      Member m;
      m.unit = Unit{old_ ? corvanthe::format("0x0000000000{:06X}", 0x1000 + i) : player_guid(i),
                    i < 20 ? corvanthe::format("{}-Stormrage", names[i])
                           : corvanthe::format("{}{}-Stormrage", names[i % 20], i / 20 + 1),
                    "0x514"};
      const int kit = i == 0 ? 0 : 1 + (i % 9);
      m.spells = kits[kit];
      m.tank = kit == 0;
      m.healer = kit == 2 || kit == 6 || kit == 8;
      raid_.push_back(std::move(m));
    }
    bosses_ = {{11502, 672, "Ragnaros"}, {11982, 664, "Magmadar"}, {12056, 668, "Baron Geddon"},
               {11583, 617, "Nefarian"}, {15990, 1114, "Kel'Thuzad"}, {17767, 0, "Rage Winterchill"}};
  }

  void run(std::uint64_t bytes) {
    switch (layout_) {
      case Layout::None:
      case Layout::Block17:
        line("COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED," + std::string(layout_ == Layout::Block17 ? "1" : "0") +
             ",BUILD_VERSION,1.15.5,PROJECT_ID,2");
        break;
      case Layout::V4:
        line("COMBAT_LOG_VERSION,4,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,7.3.5,PROJECT_ID,1");
        break;
      case Layout::V9:
        line("COMBAT_LOG_VERSION,9,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.13.7,PROJECT_ID,2");
        break;
      case Layout::Retail:
        line("COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,12.0.0,PROJECT_ID,1");
        break;
      case Layout::Block18:
        line("COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.15.5,PROJECT_ID,2");
        break;
    }
    line("ZONE_CHANGE,409,\"Molten Core\",9");
    for (const auto& m : raid_) line(corvanthe::format("COMBATANT_INFO,{},1,50,60,70,(1,2,3),[(19019,0,(),(),())]", m.unit.guid));
    std::size_t pull = 0;
    while (written_ < bytes) {
      const Boss& boss = bosses_[pull % bosses_.size()];
      if (pull % 3 == 2) {
        trash(pull);
      } else {
        encounter(boss, pull);
      }
      ++pull;
      now_ += 60'000 + static_cast<std::int64_t>(random_() % 30'000);
    }
    std::fwrite(out_.data(), 1, out_.size(), stdout);
  }

 private:
  static std::string player_guid(int i) { return corvanthe::format("Player-4395-{:08X}", 0x1000 + i); }
  std::string creature_guid(std::uint32_t npc, std::uint64_t spawn) const {
    if (old_) return corvanthe::format("0xF130{:05X}{:05X}", npc, spawn & 0xFFFFF);
    return corvanthe::format("Creature-0-5209-409-{}-{}-{:010X}", 12345, npc, spawn);
  }

  void line(const std::string& event) {
    const std::int64_t total = now_;
    const std::int64_t day = total / 86'400'000;
    const std::int64_t month = 4 + day / 28, date = 1 + day % 28;
    const std::int64_t hours = total / 3'600'000 % 24, minutes = total / 60'000 % 60, seconds = total / 1000 % 60;
    std::string text;
    switch (stamps_) {
      case Stamps::Plain:
        text = corvanthe::format("{}/{} {:02}:{:02}:{:02}.{:03}  {}{}", month, date, hours, minutes, seconds,
                                 total % 1000, event, end_);
        break;
      case Stamps::Classic:
      case Stamps::Retail:
        // A tenth of a millisecond more, as the clients write four digits.
        text = corvanthe::format("{}/{}/2026 {}:{:02}:{:02}.{:03}{}{}  {}{}", month, date, hours, minutes, seconds,
                                 total % 1000, total % 7, stamps_ == Stamps::Retail ? "-4" : "", event, end_);
        break;
    }
    written_ += text.size();
    out_ += text;
    if (out_.size() > (1 << 22)) {
      std::fwrite(out_.data(), 1, out_.size(), stdout);
      out_.clear();
    }
  }

  std::string units(const Unit& src, const Unit& dst) const {
    if (old_) return corvanthe::format("{},\"{}\",{},{},\"{}\",{}", src.guid, src.name, src.flags, dst.guid, dst.name, dst.flags);
    return corvanthe::format("{},\"{}\",{},0x0,{},\"{}\",{},0x0", src.guid, src.name, src.flags, dst.guid, dst.name, dst.flags);
  }
  bool advanced() const { return layout_ != Layout::None; }
  bool base_amount() const { return layout_ == Layout::V9 || layout_ == Layout::Block18 || layout_ == Layout::Retail; }
  // The unit block with its trailing comma (empty without advanced logging).
  std::string block(const Unit& who, std::uint64_t hp, std::uint64_t max) {
    if (!advanced()) return "";
    std::uniform_real_distribution<float> at(-100.0f, 100.0f);
    const float x = 1000.0f + at(random_);
    const float y = -500.0f + at(random_);
    switch (layout_) {
      case Layout::V4:
        return corvanthe::format("{},0000000000000000,{},{},1200,300,0,5000,5000,0,{:.2f},{:.2f},63,", who.guid, hp,
                                 max, x, y);
      case Layout::V9:
        return corvanthe::format("{},0000000000000000,{},{},1200,300,2000,0,5000,5000,0,{:.2f},{:.2f},1409,{:.4f},63,",
                                 who.guid, hp, max, x, y, 3.1416);
      case Layout::Retail:
        return corvanthe::format(
            "{},0000000000000000,{},{},1200,300,2000,0,0,0,0,5000,5000,0,{:.2f},{:.2f},2166,{:.4f},489,", who.guid, hp,
            max, x, y, 3.1416);
      case Layout::Block18:
        return corvanthe::format("{},0000000000000000,{},{},1200,300,2000,0,0,0,5000,5000,0,{:.2f},{:.2f},1453,{:.4f},71,",
                                 who.guid, hp, max, x, y, 3.1416);
      default:
        return corvanthe::format("{},0000000000000000,{},{},1200,300,2000,0,0,5000,5000,0,{:.2f},{:.2f},409,{:.4f},63,",
                                 who.guid, hp, max, x, y, 3.1416);
    }
  }
  // The damage suffix: amount[, base amount], overkill, school, resisted, blocked, absorbed,
  // critical, glancing, crushing.
  std::string damage_suffix(std::uint64_t amount, std::uint64_t overkill, int school, bool crit, bool crushing) {
    const std::string over = overkill > 0 ? std::to_string(overkill) : std::string("-1");
    std::string base;
    if (base_amount()) base = std::to_string(amount + amount / 8) + ",";
    return corvanthe::format("{},{}{},{},0,0,0,{},nil,{}", amount, base, over, school, crit ? "1" : "nil",
                             crushing ? "1" : "nil");
  }
  std::string heal_suffix(std::uint64_t amount, std::uint64_t overheal, bool crit) {
    std::string base;
    if (base_amount()) base = std::to_string(amount) + ",";
    return corvanthe::format("{},{}{},0,{}", amount, base, overheal, crit ? "1" : "nil");
  }
  // A hit on the enemy: its hit points fall by the amount, the rest is overkill.
  std::uint64_t hit(std::uint64_t& hp, std::uint64_t amount) {
    const std::uint64_t overkill = amount > hp ? amount - hp : 0;
    hp -= amount - overkill;
    return overkill;
  }
  int chance() { return static_cast<int>(random_() % 100); }

  void fight(const Unit& enemy, std::uint64_t enemy_hp, std::int64_t length, bool kill) {
    const std::int64_t start = now_;
    std::uint64_t hp = enemy_hp;
    std::vector<bool> dead(raid_.size(), false);
    const Unit pet{old_ ? "0xF14000A1B2000001" : "Creature-0-5209-409-12345-416-0000ABCDEF", "Imp", "0x1114"};
    const bool legacy = layout_ == Layout::Block17;  // casts end in one more field
    line("SPELL_SUMMON," + units(raid_[7].unit, pet) + ",688,\"Summon Imp\",0x20");
    for (auto& m : raid_) {
      if (chance() < 70) line("SPELL_AURA_APPLIED," + units(m.unit, m.unit) + ",17538,\"Elixir of the Mongoose\",0x1,BUFF");
    }
    while (now_ - start < length) {
      now_ += 1 + static_cast<std::int64_t>(random_() % 40);
      const std::size_t who = random_() % raid_.size();
      Member& m = raid_[who];
      if (dead[who]) continue;
      const int roll = chance();
      if (roll < 6) {
        // The enemy hits someone, usually the tank.
        const std::size_t target = chance() < 70 ? 0 : who;
        const std::uint64_t amount = 800 + random_() % 1500;
        const std::string head = "SWING_DAMAGE," + units(enemy, raid_[target].unit) + "," + block(enemy, hp, enemy_hp);
        const bool crit = chance() < 10;
        const bool crushing = chance() < 15;
        line(head + damage_suffix(amount, 0, 1, crit, crushing));
      } else if (m.healer && roll < 40) {
        const auto& [id, name] = m.spells[random_() % m.spells.size()];
        const std::uint64_t amount = 500 + random_() % 2500;
        const Unit& target = raid_[random_() % raid_.size()].unit;
        const std::uint64_t overheal = random_() % amount;
        const bool periodic = name == "Renew" || name == "Rejuvenation";
        const std::string head = std::string(periodic ? "SPELL_PERIODIC_HEAL," : "SPELL_HEAL,") + units(m.unit, target) +
                                 corvanthe::format(",{},\"{}\",0x2,", id, name) + block(target, 4000, 5000);
        line(head + heal_suffix(amount, overheal, chance() < 10));
      } else if (roll < 50) {
        const auto& [id, name] = m.spells[random_() % m.spells.size()];
        std::string text = "SPELL_CAST_SUCCESS," + units(m.unit, enemy) + corvanthe::format(",{},\"{}\",0x1,", id, name) +
                           block(m.unit, 4000, 5000);
        if (legacy || !advanced()) {
          text += "0";
        } else {
          text.pop_back();
        }
        line(text);
      } else if (roll < 55) {
        line("SWING_MISSED," + units(m.unit, enemy) + (chance() < 50 ? ",DODGE,nil" : ",PARRY,nil"));
      } else if (roll < 60) {
        const std::uint64_t amount = 100 + random_() % 200;
        const std::string head = "SWING_DAMAGE," + units(pet, enemy) + "," + block(pet, 1000, 1000);
        const std::uint64_t overkill = hit(hp, amount);
        line(head + damage_suffix(amount, overkill, 1, false, false));
      } else {
        const auto& [id, name] = m.spells[random_() % m.spells.size()];
        const std::uint64_t amount = 300 + random_() % 3000;
        const std::uint64_t overkill = hit(hp, amount);
        const bool periodic = name == "Corruption" || name == "Shadow Word: Pain" || name == "Immolate";
        const bool ranged = name == "Auto Shot";
        const char* event = periodic ? "SPELL_PERIODIC_DAMAGE," : ranged ? "RANGE_DAMAGE," : "SPELL_DAMAGE,";
        std::string text = event + units(m.unit, enemy) + corvanthe::format(",{},\"{}\",0x4,", id, name) +
                           block(enemy, hp, enemy_hp) + damage_suffix(amount, overkill, 4, chance() < 20, false);
        if (layout_ == Layout::Retail) text += who % 4 == 0 ? ",AOE" : ",ST";
        line(text);
      }
      if (chance() == 0 && random_() % 40 == 0) {
        line("SPELL_INTERRUPT," + units(m.unit, enemy) + ",1766,\"Kick\",0x1,19778,\"Fireblast\",4");
      }
      if (!m.tank && random_() % 20000 == 0) {
        dead[who] = true;
        line("UNIT_DIED," + units(Unit{"0000000000000000", "nil", "0x80000000"}, m.unit) + (old_ ? "" : ",0"));
      }
    }
    if (kill) line("UNIT_DIED," + units(Unit{"0000000000000000", "nil", "0x80000000"}, enemy) + (old_ ? "" : ",0"));
  }

  void encounter(const Boss& boss, std::size_t pull) {
    const bool kill = chance() < 60;
    line(corvanthe::format("ENCOUNTER_START,{},\"{}\",9,40,409", boss.encounter, boss.name));
    fight(Unit{creature_guid(boss.npc, pull), boss.name, "0x10a48"}, 40'000'000, long_fights_ ? 300'000 + random_() % 300'000 : 120'000 + random_() % 180'000, kill);
    line(corvanthe::format("ENCOUNTER_END,{},\"{}\",9,40,{}", boss.encounter, boss.name, kill ? 1 : 0));
  }

  void trash(std::size_t pull) {
    fight(Unit{creature_guid(11666, pull), "Firewalker", "0x10a48"}, 4'000'000, 20'000 + random_() % 20'000, true);
  }

  std::mt19937_64 random_;
  bool old_;
  Layout layout_;
  Stamps stamps_;
  bool long_fights_;
  std::string end_;
  std::vector<Member> raid_;
  std::vector<Boss> bosses_;
  std::int64_t now_ = 20LL * 3'600'000;
  std::uint64_t written_ = 0;
  std::string out_;
};

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t bytes = 50 << 20;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed" && i + 1 < argc) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--bytes" && i + 1 < argc) {
      bytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--old-layout") {
      options.old_layout = true;
    } else if (arg == "--advanced") {
      options.layout = Layout::Block17;
    } else if (arg == "--layout" && i + 1 < argc) {
      const std::string name = argv[++i];
      if (name == "none") {
        options.layout = Layout::None;
      } else if (name == "17") {
        options.layout = Layout::Block17;
      } else if (name == "18") {
        options.layout = Layout::Block18;
      } else if (name == "v4") {
        options.layout = Layout::V4;
      } else if (name == "v9") {
        options.layout = Layout::V9;
      } else if (name == "retail") {
        options.layout = Layout::Retail;
      } else {
        std::fprintf(stderr, "unknown layout %s (none, 17, 18, v4, v9, retail)\n", name.c_str());
        return 2;
      }
    } else if (arg == "--players" && i + 1 < argc) {
      options.players = std::max(9, std::min(200, std::atoi(argv[++i])));
    } else if (arg == "--long") {
      options.long_fights = true;
    } else if (arg == "--stamps" && i + 1 < argc) {
      const std::string name = argv[++i];
      if (name == "plain") {
        options.stamps = Stamps::Plain;
      } else if (name == "classic") {
        options.stamps = Stamps::Classic;
      } else if (name == "retail") {
        options.stamps = Stamps::Retail;
      } else {
        std::fprintf(stderr, "unknown stamps %s (plain, classic, retail)\n", name.c_str());
        return 2;
      }
    } else if (arg == "--crlf") {
      options.crlf = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seed N] [--bytes N] [--old-layout] [--advanced] [--layout L] [--players N] [--long] "
                   "[--stamps S] [--crlf]\n",
                   argv[0]);
      return 2;
    }
  }
  Generator(options).run(bytes);
  return 0;
}
