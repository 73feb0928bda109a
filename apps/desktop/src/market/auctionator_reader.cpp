/*
 * Turns one global Lua table of a text file into price series per realm and item. A realm's value
 * is either a Lua table, walked by a cursor, or a string of CBOR bytes, walked by a bounds-checked
 * decoder; both gather an item's fields and fold them into a series when the item ends. Variants
 * of one id are combined in a per-realm map before that map is merged into the caller's realms.
 * Workers read realms, while the calling thread alone moves the main cursor and merges in file
 * order. Damaged data ends a read early, and items completed before that point are kept.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <system_error>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "market/market_readers.hpp"

namespace corvanthe::market {

namespace {

constexpr std::string_view kDatabaseName = "AUCTIONATOR_PRICE_DATABASE";

// The fields of one item (a Lua table or a CBOR map), folded into a series at the end. The
// high and low prices keep file order; a later price of a day replaces an earlier one.
using DayPrices = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Sorted by day, the last price of each day kept.
void settle_days(DayPrices& days) {
  // The sort must be stable: entries of one day stay in file order, which is what makes the last
  // of them the latest. (5,100), (3,70), (5,90) settles to (3,70), (5,90).
  std::stable_sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < days.size(); ++i) {
    if (i + 1 < days.size() && days[i + 1].first == days[i].first) continue;
    // Compacts in place. kept never passes i, so no entry is overwritten before it has been read.
    days[kept++] = days[i];
  }
  days.resize(kept);
}

// Raw values as they were read, unsorted and possibly with repeated days. Nothing is ordered or
// clamped until finish(), which also rearranges high and low themselves.
struct ItemFields {
  std::uint64_t current = 0;
  DayPrices available;
  DayPrices high;
  DayPrices low;

  // Walks the two settled price lists side by side, like the merge step of a merge sort, and emits
  // one point and one band per day in rising order. High {10:500} with low {10:300, 11:200} gives
  // day 10 as 300..500 and day 11 as 200..200.
  MarketItemSeries finish() {
    MarketItemSeries series;
    series.current = current;
    settle_days(high);
    settle_days(low);
    series.points.reserve(std::max(high.size(), low.size()));
    series.hl.reserve(std::max(high.size(), low.size()));
    std::size_t h = 0, l = 0;
    while (h < high.size() || l < low.size()) {
      // Both flags are true when the two lists stand at the same day, and at least one is true on
      // each pass, so the loop moves on every time.
      const bool take_high = h < high.size() && (l >= low.size() || high[h].first <= low[l].first);
      const bool take_low = l < low.size() && (h >= high.size() || low[l].first <= high[h].first);
      const std::uint32_t day = take_high ? high[h].first : low[l].first;
      const std::uint64_t lo = take_low ? low[l].second : high[h].second;
      // Keeps the band from turning upside down: a high of 80 against a low of 100 becomes
      // 100..100. A day with only a low uses it for both ends.
      const std::uint64_t hi = take_high ? std::max(high[h].second, lo) : lo;
      series.points.emplace_back(day, lo);
      series.hl.push_back({lo, day, hi});
      if (take_high) ++h;
      if (take_low) ++l;
    }
    // Without availability data the quantity stays unset, which the merges below treat differently
    // from a count of zero.
    if (!available.empty()) {
      std::uint32_t best_day = available.front().first;
      std::uint64_t best = available.front().second;
      for (const auto& [day, count] : available) {
        // Takes the count of the newest day. With >= rather than >, the later of two entries for
        // that day wins, as it does for prices.
        if (day >= best_day) best_day = day, best = count;
      }
      // Clamped while still 64 bits wide, so that the narrowing cast cannot wrap a large count
      // into a small one.
      series.quantity = static_cast<std::uint32_t>(std::min<std::uint64_t>(best, kQuantityMax));
    }
    return series;
  }
};

// "H123" or "L123": the letter and the day; none for anything else.
std::optional<std::pair<char, std::uint32_t>> dated_band_key(std::string_view key) {
  if (key.size() < 2 || (key.front() != 'H' && key.front() != 'L')) return std::nullopt;
  auto day = parse_market_u32(key.substr(1));
  if (!day) return std::nullopt;
  return std::pair{key.front(), *day};
}

// The point is held apart from the low because merge_market_series lets a newer point replace the
// old one, while the low can only fall.
struct DayAgg {
  std::uint64_t point, low, high;
};

// The entry's days as (point, low, high): band days first, then points without a band.
std::map<std::uint32_t, DayAgg> days_of(const MarketItemSeries& s) {
  // An ordered map, so that rebuild() writes the days back in rising order.
  std::map<std::uint32_t, DayAgg> days;
  for (const auto& b : s.hl) days.insert_or_assign(b.day, DayAgg{b.low, b.low, b.high});
  // emplace leaves a day alone that is already there, so a point counts only where no band set the
  // day.
  for (const auto& [day, p] : s.points) days.emplace(day, DayAgg{p, p, p});
  return days;
}

// Replaces both lists with one point and one band per day, so after a merge they have equal length
// and the same day at each index.
void rebuild(MarketItemSeries& s, const std::map<std::uint32_t, DayAgg>& days) {
  s.points.clear();
  s.hl.clear();
  s.points.reserve(days.size());
  s.hl.reserve(days.size());
  for (const auto& [day, agg] : days) {
    s.points.emplace_back(day, agg.point);
    s.hl.push_back({agg.low, day, agg.high});
  }
}

std::uint32_t saturating_sum(std::uint32_t a, std::uint32_t b) {
  // Added in 64 bits: 4000000000 + 1000000000 would wrap to 705032704 in 32 bits, but here it
  // reaches the clamp as 5000000000.
  const std::uint64_t sum = std::uint64_t{a} + b;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kQuantityMax));
}

// ---- CBOR ---------------------------------------------------------------------------------

struct Head {
  // The first byte splits into a major type (upper three bits) and additional information (lower
  // five). value is the argument: a number, a length, an entry count, a tag, or the raw bits of a
  // float.
  int major = 0;
  int info = 0;
  std::uint64_t value = 0;
  bool indefinite() const { return info == 31; }
};

// A forward reader over bytes it does not own, so they must outlive it. After a failed read the
// position may be restored, but stop keeps the failure; loops therefore have to look at stop, not
// just at their end condition.
class Cbor {
 public:
  explicit Cbor(std::string_view bytes) : b_(bytes) {}

  std::size_t pos = 0;
  std::optional<CborStop> stop;

  // Keeps only the first failure, which is nearest to the cause; later ones met while unwinding
  // change nothing. The constant false lets callers fail and return in one statement.
  bool fail(std::string_view reason) {
    if (!stop) stop = CborStop{pos, std::string(reason)};
    return false;
  }
  std::size_t left() const { return pos < b_.size() ? b_.size() - pos : 0; }
  // The -1 at the end of the data is distinct from every byte value, so a missing byte can't pass
  // for a break.
  int peek() const { return pos < b_.size() ? static_cast<unsigned char>(b_[pos]) : -1; }
  bool at_break() const { return peek() == 0xFF; }

  // One head; additional information 31 (indefinite or break) is left to the callers.
  bool head(Head& h) {
    if (pos >= b_.size()) return fail("end of data in a head");
    const int first = static_cast<unsigned char>(b_[pos++]);
    h.major = first >> 5;
    h.info = first & 31;
    h.value = 0;
    if (h.info < 24) {
      h.value = static_cast<std::uint64_t>(h.info);
    } else if (h.info <= 27) {
      // Information 24 to 27 means 1, 2, 4 or 8 argument bytes, highest byte first. The bytes 19
      // 01 F4 (hex) give major 0, info 25, n = 2 and the value 500.
      const std::size_t n = std::size_t{1} << (h.info - 24);
      if (left() < n) return fail("end of data in a head");
      for (std::size_t k = 0; k < n; ++k) h.value = (h.value << 8) | static_cast<unsigned char>(b_[pos++]);
    } else if (h.info != 31) {
      return fail("reserved additional information");
    }
    return true;
  }

  // A head after any tags.
  bool item_head(Head& h) {
    while (true) {
      if (!head(h)) return false;
      // Tag numbers are dropped and only the tagged item counts. The loop is needed because tags
      // can be stacked.
      if (h.major != 6) return true;
      if (h.indefinite()) return fail("indefinite tag");
    }
  }

  // Steps over one whole item, nested content included, by calling itself. The depth limit bounds
  // the recursion, and with it the stack that deeply nested data could use up.
  bool skip(std::size_t depth) {
    if (depth > kCborMaxDepth) return fail("nesting too deep");
    Head h;
    if (!item_head(h)) return false;
    switch (h.major) {
      case 0:
      case 1:
        if (h.indefinite()) return fail("indefinite integer");
        return true;
      case 2:
      case 3:
        if (h.indefinite()) {
          while (!at_break()) {
            if (pos >= b_.size()) return fail("unterminated string");
            if (!skip(depth + 1)) return false;
          }
          ++pos;
          return true;
        }
        // Compared in 64 bits before the cast and the addition, so an oversized length can neither
        // be cut short nor push pos past the end.
        if (h.value > left()) return fail("string longer than the data");
        pos += static_cast<std::size_t>(h.value);
        return true;
      case 4:
      case 5: {
        // A map's count is in pairs, so each entry is two items to skip.
        const std::uint64_t per = h.major == 5 ? 2 : 1;
        if (h.indefinite()) {
          while (!at_break()) {
            if (pos >= b_.size()) return fail("unterminated container");
            for (std::uint64_t k = 0; k < per; ++k) {
              if (!skip(depth + 1)) return false;
            }
          }
          ++pos;
          return true;
        }
        // Every item takes at least one byte, so a count above this cannot be met. With 8 bytes
        // left, a map of 5 entries is refused because 8 / 2 is 4. Dividing here also keeps h.value
        // * per from overflowing below.
        if (h.value > left() / per) return fail("container longer than the data");
        for (std::uint64_t k = 0; k < h.value * per; ++k) {
          if (!skip(depth + 1)) return false;
        }
        return true;
      }
      default:  // 7: simple values, floats and the break byte; their bytes are in the head
        return true;
    }
  }

  // A key: a text or byte string (definite, or chunks of the same type), or an unsigned
  // number as decimal text; none with the position restored otherwise.
  std::optional<std::string> text() {
    // Taken before any tags, so after a restore the caller's skip() passes over the whole item,
    // tags included.
    const std::size_t start = pos;
    Head h;
    if (!item_head(h)) return restore(start);
    // A numeric key 12345 becomes "12345", so the key parsers handle it just like a text key.
    if (h.major == 0 && !h.indefinite()) return std::to_string(h.value);
    if (h.major != 2 && h.major != 3) return restore(start);
    std::string bytes;
    if (!h.indefinite()) {
      if (h.value > left()) return restore(start);
      bytes.assign(b_.data() + pos, static_cast<std::size_t>(h.value));
      pos += static_cast<std::size_t>(h.value);
    } else {
      while (!at_break()) {
        Head chunk;
        // Uses head() and not item_head(), so a tagged chunk is refused, as are chunks of another
        // type or of indefinite length.
        if (!head(chunk) || chunk.major != h.major || chunk.indefinite() || chunk.value > left()) {
          return restore(start);
        }
        bytes.append(b_.data() + pos, static_cast<std::size_t>(chunk.value));
        pos += static_cast<std::size_t>(chunk.value);
      }
      if (peek() != 0xFF) return restore(start);
      ++pos;
    }
    // Byte strings are accepted as keys too and may hold anything, hence the check before they are
    // treated as text.
    return is_valid_utf8(bytes) ? bytes : lossy_utf8(bytes);
  }

  // Reads an unsigned integer or a non-negative finite float. For anything else the position goes
  // back to the item's start, and the caller must skip it before reading on.
  std::optional<std::uint64_t> price() {
    const std::size_t start = pos;
    Head h;
    if (!item_head(h)) {
      restore(start);
      return std::nullopt;
    }
    double value = 0;
    if (h.major == 0 && !h.indefinite()) return h.value;
    if (h.major == 7 && h.info == 25) {
      value = half_to_double(static_cast<std::uint16_t>(h.value));
    } else if (h.major == 7 && h.info == 26) {
      value = std::bit_cast<float>(static_cast<std::uint32_t>(h.value));
    } else if (h.major == 7 && h.info == 27) {
      value = std::bit_cast<double>(h.value);
    } else {
      restore(start);
      return std::nullopt;
    }
    // NaN, infinities and negative numbers have no unsigned price, so they are turned away before
    // the conversion.
    if (!std::isfinite(value) || value < 0) {
      restore(start);
      return std::nullopt;
    }
    return round_saturating_u64(value);
  }

  // A map's head: the count of entries, or none for an indefinite map. False when the item
  // is not a map (then it was skipped, when `skip_other`) or cannot be read.
  enum class MapOpen { Map, NotMap, Broken };
  MapOpen open_map(std::optional<std::uint64_t>& count, std::size_t depth) {
    const std::size_t start = pos;
    Head h;
    if (!item_head(h)) return MapOpen::Broken;
    if (h.major != 5) {
      // Back to before the tags, because skip() expects to read the item from its first head.
      pos = start;
      return skip(depth) ? MapOpen::NotMap : MapOpen::Broken;
    }
    if (h.indefinite()) {
      count.reset();
    } else {
      if (h.value > left() / 2) {
        fail("map longer than the data");
        return MapOpen::Broken;
      }
      count = h.value;
    }
    return MapOpen::Map;
  }

  // Whether another entry follows (consuming the break of an indefinite map).
  bool more(const std::optional<std::uint64_t>& count, std::uint64_t done) {
    // A counted map ends by done alone, so callers must count the entries they skip as well. Their
    // for loops do, since continue still runs ++done.
    if (count) return done < *count;
    if (at_break()) {
      ++pos;
      return false;
    }
    // Returns false just as at a normal end. Callers tell the two apart by checking stop after the
    // loop.
    if (pos >= b_.size()) return fail("unterminated map");
    return true;
  }

  // A day map; false when a skip failed (the whole decode ends).
  bool day_map(std::vector<std::pair<std::uint32_t, std::uint64_t>>& out, std::size_t depth) {
    std::optional<std::uint64_t> count;
    const MapOpen open = open_map(count, depth);
    if (open != MapOpen::Map) return open == MapOpen::NotMap;
    for (std::uint64_t done = 0; more(count, done); ++done) {
      auto key = text();
      if (!key) {
        // text() put the position back, so both the odd key and its value still have to be passed.
        if (!skip(depth + 1) || !skip(depth + 1)) return false;
        continue;
      }
      auto value = price();
      if (!value) {
        if (!skip(depth + 1)) return false;
        continue;
      }
      // A key that is not a day drops the price, which has already been consumed, so nothing is
      // left to skip.
      if (auto day = parse_market_u32(*key)) out.emplace_back(*day, *value);
    }
    return !stop;
  }

  // Decodes a 16-bit float: one sign bit, five exponent bits, ten fraction bits. 0x3E00 has
  // exponent 15 and fraction 512, so (512 + 1024) * 2^-10 = 1.5. Exponent 0 marks the subnormals,
  // which lack the added 1024.
  static double half_to_double(std::uint16_t half) {
    const int sign = half >> 15;
    const int exponent = (half >> 10) & 0x1F;
    const int fraction = half & 0x3FF;
    double value;
    if (exponent == 0) {
      value = std::ldexp(fraction, -24);
    } else if (exponent == 31) {
      value = fraction == 0 ? INFINITY : NAN;
    } else {
      value = std::ldexp(fraction + 1024, exponent - 25);
    }
    return sign ? -value : value;
  }

 private:
  std::nullopt_t restore(std::size_t start) {
    pos = start;
    return std::nullopt;
  }
  std::string_view b_;
};

// One item's map; false when the decode must end (the item is then dropped).
bool cbor_item(Cbor& cbor, ItemFields& fields, bool& is_map, std::size_t depth) {
  std::optional<std::uint64_t> count;
  const auto open = cbor.open_map(count, depth);
  // Lets the caller tell a skipped non-map, after which decoding goes on, from a map that was
  // read, since both return true.
  is_map = open == Cbor::MapOpen::Map;
  if (open != Cbor::MapOpen::Map) return open == Cbor::MapOpen::NotMap;
  for (std::uint64_t done = 0; cbor.more(count, done); ++done) {
    auto key = cbor.text();
    if (!key) {
      if (!cbor.skip(depth + 1) || !cbor.skip(depth + 1)) return false;
      continue;
    }
    bool ok = true;
    if (*key == "m" || *key == "mr") {
      if (auto value = cbor.price()) {
        fields.current = *value;
      } else {
        // price() consumed nothing, so the value is skipped here. A price held from an earlier key
        // stays.
        ok = cbor.skip(depth + 1);
      }
    } else if (*key == "a") {
      std::vector<std::pair<std::uint32_t, std::uint64_t>> map;
      ok = cbor.day_map(map, depth + 1);
      fields.available = std::move(map);
    } else if (*key == "h" || *key == "l") {
      std::vector<std::pair<std::uint32_t, std::uint64_t>> map;
      ok = cbor.day_map(map, depth + 1);
      auto& into = *key == "h" ? fields.high : fields.low;
      // Appended rather than assigned, because dated keys such as "H123" feed the same list. File
      // order then decides which price of a day is the last.
      into.insert(into.end(), map.begin(), map.end());
    } else if (auto dated = dated_band_key(*key)) {
      if (auto value = cbor.price()) {
        (dated->first == 'H' ? fields.high : fields.low).emplace_back(dated->second, *value);
      } else {
        ok = cbor.skip(depth + 1);
      }
    } else {
      ok = cbor.skip(depth + 1);
    }
    if (!ok) return false;
  }
  // The loop also ends when the data runs out, so only stop shows whether the map was complete.
  return !cbor.stop;
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() && iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Moves the cursor past leading space but not into the string, so a reader can follow directly.
bool string_ahead(LuaScanCursor& c) {
  market_lua_skip_space(c);
  const int b = c.pos < c.text.size() ? static_cast<unsigned char>(c.text[c.pos]) : -1;
  return b == '"' || b == '\'' || market_lua_at_long_bracket(c);
}

}  // namespace

std::string parse_realm_faction_key(std::string_view realm, std::optional<std::string_view> faction) {
  const std::string_view name = trim(realm);
  const std::string_view side = faction ? trim(*faction) : std::string_view{};
  if (!side.empty()) {
    std::string word(side);
    // The three known words take their fixed spelling, so "horde" and "HORDE" give one key; any
    // other word is kept as written.
    for (std::string_view known : {"Alliance", "Horde", "Neutral"}) {
      if (iequals_ascii(side, known)) word = std::string(known);
    }
    if (ends_with_ci(name, word)) {
      std::string key(name);
      std::replace(key.begin(), key.end(), ' ', '-');
      return key;
    }
    return std::string(name) + "-" + word;
  }
  for (std::string_view suffix : {" Alliance", " Horde", " Neutral"}) {
    // The suffix starts with a space, so only a separate last word is split off: "Old Realm Horde"
    // becomes "Old Realm-Horde", while "Realm-Horde" passes through unchanged.
    if (name.size() > suffix.size() && ends_with_ci(name, suffix)) {
      return std::string(trim(name.substr(0, name.size() - suffix.size()))) + "-" + std::string(suffix.substr(1));
    }
  }
  return std::string(name);
}

// Gives the item id and whether the key names the item itself (true) or a variant (false).
// merge_auctionator_item uses the flag to rank entries that share an id.
std::optional<std::pair<std::uint32_t, bool>> parse_market_item_key(std::string_view raw, const ItemNameIndex& names) {
  const std::string_view key = trim(raw);
  if (key.empty()) return std::nullopt;
  if (key.starts_with("p:") || key.starts_with("__") || key == "serialized" || key == "version") return std::nullopt;
  if (all_digits(key)) {
    auto id = parse_market_u32(key);
    if (id && *id != 0) return std::pair{*id, true};
    // An all-digit key that is zero or not a valid number ends here and is never tried as a name.
    return std::nullopt;
  }
  // One prefix off when the key has one; then the id before the first ':' ("12345:0:0" and
  // "i:12345:0:0" are variants of 12345).
  std::string_view rest = key;
  for (std::string_view prefix : {"gr:", "g:", "s:", "i:", "item:"}) {
    if (prefix == "gr:" && key.size() <= 2) continue;
    if (!key.starts_with(prefix)) continue;
    rest = key.substr(prefix.size());
    break;
  }
  const std::size_t colon = rest.find(':');
  const std::string_view head = rest.substr(0, colon);
  if (all_digits(head)) {
    auto id = parse_market_u32(head);
    // A second colon makes it a variant: "g:12345" gives 12345 and true, "gr:12345:7" gives 12345
    // and false.
    if (id && *id != 0) return std::pair{*id, colon == std::string_view::npos};
  }
  // Looks up the whole key, prefix included, in lower case, so the index has to hold lower-case
  // names.
  const auto found = names.find(ascii_lower(key));
  if (found != names.end()) return std::pair{found->second, true};
  return std::nullopt;
}

// Lua counterpart of cbor_item. A value that is not a table is skipped and yields an empty series,
// which the merge ignores.
MarketItemSeries read_auctionator_item(LuaScanCursor& c) {
  market_lua_skip_space(c);
  if (c.pos >= c.text.size() || c.text[c.pos] != '{') {
    market_lua_skip_value(c);
    return {};
  }
  ++c.pos;
  ItemFields fields;
  while (true) {
    market_lua_skip_space(c);
    if (c.pos >= c.text.size()) {
      // Leaves the loop instead of dropping the item, so fields read before the cut still make a
      // series.
      note_scan_stop(c, c.pos, "item table cut off by the end of the data");
      break;
    }
    const char b = c.text[c.pos];
    if (b == '}') {
      ++c.pos;
      break;
    }
    if (b == ',' || b == ';') {
      ++c.pos;
      continue;
    }
    const std::size_t before = c.pos;
    auto key = lua_read_key(c);
    if (!key) {
      market_lua_skip_value(c);
    } else if (*key == "m" || *key == "mr") {
      if (auto value = market_lua_read_number(c)) {
        fields.current = *value;
      } else {
        market_lua_skip_value(c);
      }
    } else if (*key == "a") {
      fields.available = market_lua_read_day_map(c);
    } else if (*key == "h" || *key == "l") {
      auto& into = *key == "h" ? fields.high : fields.low;
      const auto map = market_lua_read_day_map(c);
      into.insert(into.end(), map.begin(), map.end());
    } else if (auto dated = dated_band_key(*key)) {
      if (auto value = market_lua_read_number(c)) {
        (dated->first == 'H' ? fields.high : fields.low).emplace_back(dated->second, *value);
      } else {
        market_lua_skip_value(c);
      }
    } else {
      market_lua_skip_value(c);
    }
    // If no helper moved the cursor, one byte is given up, so that damaged text cannot hold the
    // loop in place.
    if (c.pos == before) ++c.pos;
  }
  return fields.finish();
}

void merge_auctionator_item(RealmItemMap& map, std::uint32_t item_id, bool exact, MarketItemSeries series) {
  // Tested before ranking, so an empty exact entry can't displace the prices gathered from
  // variants.
  if (series.empty()) return;
  auto found = map.find(item_id);
  if (found == map.end()) {
    map.emplace(item_id, std::pair{std::move(series), exact});
    return;
  }
  auto& [entry, entry_exact] = found->second;
  // An exact entry beats variants in either order: a later variant is ignored here, and a later
  // exact entry replaces the variants below. Only entries of equal rank are combined.
  if (entry_exact && !exact) return;
  if (!entry_exact && exact) {
    entry = std::move(series);
    entry_exact = true;
    return;
  }
  // Zero means no price, so it must not win the comparison; otherwise the cheapest offer counts.
  if (series.current != 0 && (entry.current == 0 || series.current < entry.current)) entry.current = series.current;
  if (series.quantity) {
    entry.quantity = entry.quantity ? saturating_sum(*entry.quantity, *series.quantity) : *series.quantity;
  }
  auto days = days_of(entry);
  // Entries of equal rank widen the day. A held day of point 300 and band 300..500, folded with
  // 250..400, becomes point 250 and band 250..500.
  auto fold = [&](std::uint32_t day, std::uint64_t low, std::uint64_t high) {
    auto [it, fresh] = days.try_emplace(day, DayAgg{low, low, high});
    if (!fresh) {
      it->second.point = std::min(it->second.point, low);
      it->second.low = std::min(it->second.low, low);
      it->second.high = std::max(it->second.high, high);
    }
  };
  for (const auto& b : series.hl) fold(b.day, b.low, b.high);
  for (const auto& [day, p] : series.points) fold(day, p, p);
  rebuild(entry, days);
}

// Merges a later reading into an earlier one. Unlike the merge of variants, the newer current
// price and quantity replace the old ones, with no minimum or sum; a zero price or an unset
// quantity leaves them alone.
void merge_market_series(RealmEntry& entry, std::uint32_t item_id, MarketItemSeries series) {
  if (series.empty()) return;
  auto found = entry.find(item_id);
  if (found == entry.end()) {
    entry.emplace(item_id, std::move(series));
    return;
  }
  MarketItemSeries& into = found->second;
  if (series.current != 0) into.current = series.current;
  if (series.quantity) into.quantity = series.quantity;
  if (series.points.empty()) return;
  auto days = days_of(into);
  for (const auto& b : series.hl) {
    auto [it, fresh] = days.try_emplace(b.day, DayAgg{b.low, b.low, b.high});
    if (!fresh) {
      it->second.low = std::min(it->second.low, b.low);
      it->second.high = std::max(it->second.high, b.high);
    }
  }
  for (const auto& [day, p] : series.points) {
    auto [it, fresh] = days.try_emplace(day, DayAgg{p, p, p});
    if (!fresh) {
      // The newer point wins while the band only widens. Held 300 in 300..500, met by point 350 in
      // 350..600, becomes point 350 in 300..600.
      it->second.point = p;
      it->second.low = std::min(it->second.low, p);
      it->second.high = std::max(it->second.high, p);
    }
  }
  rebuild(into, days);
}

void merge_realm_series(RealmEntry& entry, RealmItemMap map) {
  // The exact flag has done its work within the realm and is dropped here. The map is taken by
  // value so that its series can be moved out.
  for (auto& [id, held] : map) merge_market_series(entry, id, std::move(held.first));
}

void decode_auctionator_cbor(std::string_view bytes, const ItemNameIndex& names, RealmItemMap& map,
                             std::optional<CborStop>* stop) {
  Cbor cbor(bytes);
  std::optional<std::uint64_t> count;
  Head top;
  const std::size_t start = cbor.pos;
  if (!cbor.item_head(top) || top.major != 5 || (!top.indefinite() && top.value == 0)) {
    if (!cbor.stop) cbor.stop = CborStop{start, "top item is not a map"};
  } else if (!top.indefinite() && top.value > cbor.left() / 2) {
    cbor.fail("map longer than the data");
  } else {
    if (!top.indefinite()) count = top.value;
    for (std::uint64_t done = 0; cbor.more(count, done); ++done) {
      auto key = cbor.text();
      if (!key) {
        if (!cbor.skip(1) || !cbor.skip(1)) break;
        continue;
      }
      auto item = parse_market_item_key(*key, names);
      if (!item) {
        if (!cbor.skip(1)) break;
        continue;
      }
      ItemFields fields;
      bool is_map = false;
      // False means the data itself is broken, so the decode ends. Items merged before this one
      // stay in the map.
      if (!cbor_item(cbor, fields, is_map, 1)) break;
      if (is_map) merge_auctionator_item(map, item->first, item->second, fields.finish());
    }
  }
  if (stop) *stop = cbor.stop;
}

namespace {

void decode_packed(LuaScanCursor& c, const std::string& packed, const ItemNameIndex& names, RealmItemMap& map) {
  std::optional<CborStop> broke;
  decode_auctionator_cbor(packed, names, map, &broke);
  // The offset is the cursor's place in the Lua text, since a position inside the unpacked bytes
  // would mean nothing there.
  if (broke) note_scan_stop(c, c.pos, "packed realm value: " + broke->reason);
}

// The entries of one realm table, the cursor just after its '{'; true when its '}' was met.
bool read_realm_table(LuaScanCursor& c, const ItemNameIndex& names, RealmItemMap& map) {
  while (true) {
    market_lua_skip_space(c);
    if (c.pos >= c.text.size()) {
      note_scan_stop(c, c.pos, "realm table cut off by the end of the data");
      return false;
    }
    const char e = c.text[c.pos];
    if (e == '}') {
      ++c.pos;
      return true;
    }
    if (e == ',' || e == ';') {
      ++c.pos;
      continue;
    }
    const std::size_t entry_start = c.pos;
    if (string_ahead(c)) {
      if (auto packed = market_lua_read_string(c)) decode_packed(c, *packed, names, map);
    } else if (auto item_key = lua_read_key(c); !item_key) {
      market_lua_skip_value(c);
    } else if (*item_key == "version" || *item_key == "serialized") {
      // Tested before the string check below, so a string stored under one of these keys is not
      // decoded as packed items.
      market_lua_skip_value(c);
    } else if (string_ahead(c)) {
      if (auto packed = market_lua_read_string(c)) decode_packed(c, *packed, names, map);
    } else if (auto item = parse_market_item_key(*item_key, names)) {
      merge_auctionator_item(map, item->first, item->second, read_auctionator_item(c));
    } else {
      market_lua_skip_value(c);
    }
    if (c.pos == entry_start) ++c.pos;
  }
}

// One realm's items read on a worker: the map and any stop, with offsets into the file.
struct RealmRead {
  // Owns all its data, so it can pass from a worker to the calling thread without sharing.
  std::string key;
  RealmItemMap map;
  std::optional<LuaReadStop> stop;
};

constexpr std::size_t kRealmWorkers = 4;

}  // namespace

void read_auctionator_database(std::string_view bytes, const ItemNameIndex& names, ScanRealms& realms,
                               std::optional<LuaReadStop>* stop) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  LuaScanCursor c{};
  auto rest = find_lua_global_table(bytes, kDatabaseName);
  if (!rest) {
    if (stop) *stop = LuaReadStop{0, "no price database"};
    return;
  }
  c.text = *rest;
  market_lua_skip_space(c);
  if (c.pos >= c.text.size() || c.text[c.pos] != '{') {
    if (stop) *stop = LuaReadStop{c.pos, "the price database is not a table"};
    return;
  }
  ++c.pos;
  // Realms are read on workers, a few at a time, and merged in file order, so that a later
  // realm entry still lands after an earlier one with the same key.
  std::deque<std::future<RealmRead>> pending;
  auto settle_oldest = [&] {
    // Waits for the oldest read even if later ones are done, which keeps the file order. Only the
    // calling thread runs this, so realms and c need no lock.
    RealmRead read = pending.front().get();
    pending.pop_front();
    if (read.stop) note_scan_stop(c, read.stop->offset, read.stop->reason);
    // Indexing creates the realm even when its map is empty.
    merge_realm_series(realms[read.key], std::move(read.map));
  };
  auto hand_over = [&](std::function<RealmRead()> job) {
    // Settling first caps the unfinished reads, and the maps they hold, at kRealmWorkers.
    if (pending.size() >= kRealmWorkers) settle_oldest();
    try {
      pending.push_back(std::async(std::launch::async, std::move(job)));
    } catch (const std::system_error&) {
      std::promise<RealmRead> done;
      done.set_value(job());
      pending.push_back(done.get_future());
    }
  };
  while (true) {
    market_lua_skip_space(c);
    if (c.pos >= c.text.size()) {
      note_scan_stop(c, c.pos, "price database cut off by the end of the data");
      break;
    }
    const char b = c.text[c.pos];
    if (b == '}') break;
    if (b == ',' || b == ';') {
      ++c.pos;
      continue;
    }
    const std::size_t before = c.pos;
    auto key = lua_read_key(c);
    if (!key || (key->size() >= 2 && key->starts_with("__"))) {
      market_lua_skip_value(c);
    } else if (string_ahead(c)) {
      // Remembered before the string is read, so a stop points at where the value starts.
      const std::size_t at = c.pos;
      auto packed = market_lua_read_string(c);
      std::string realm = parse_realm_faction_key(*key, std::nullopt);
      // names is captured by reference and must outlive the job; the loop at the end settles every
      // pending read before the function returns.
      hand_over([&names, at, realm = std::move(realm), packed = std::move(packed)]() mutable {
        RealmRead read{std::move(realm), {}, {}};
        if (packed) {
          std::optional<CborStop> broke;
          decode_auctionator_cbor(*packed, names, read.map, &broke);
          if (broke) read.stop = LuaReadStop{at, "packed realm value: " + broke->reason};
        }
        return read;
      });
    } else if (c.pos < c.text.size() && c.text[c.pos] == '{') {
      // The table's extent by brace count. Without long brackets inside (which the count does
      // not know), that extent is the table's, and a worker reads it; otherwise it is read
      // here. A worker whose reading of a damaged table ends short of the extent keeps what
      // it read, and the next realm starts after the extent.
      const std::size_t open = c.pos;
      market_lua_skip_value(c);
      const std::size_t end = c.pos;
      const std::string_view extent = c.text.substr(open, end - open);
      std::string realm = parse_realm_faction_key(*key, std::nullopt);
      if (extent.find("[[") != std::string_view::npos || extent.find("[=") != std::string_view::npos) {
        c.pos = open + 1;
        RealmItemMap map;
        read_realm_table(c, names, map);
        while (pending.size() > 0) settle_oldest();
        // The pending realms, all earlier in the file, were settled just above, so this one still
        // lands after them.
        merge_realm_series(realms[realm], std::move(map));
      } else {
        const std::string_view whole = c.text;
        hand_over([&names, whole, open, end, realm = std::move(realm)]() mutable {
          RealmRead read{std::move(realm), {}, {}};
          LuaScanCursor slice{};
          // Cut at the end but not at the front, so the worker can't run into the next realm and
          // its offsets count from the same origin as c.
          slice.text = whole.substr(0, end);
          slice.pos = open + 1;
          read_realm_table(slice, names, read.map);
          read.stop = slice.stop;
          return read;
        });
      }
    } else {
      market_lua_skip_value(c);
    }
    if (c.pos == before) ++c.pos;
  }
  while (!pending.empty()) settle_oldest();
  // Read after the last realm is settled, because settling can still record a stop. A complete
  // read writes an empty value over whatever the caller had.
  if (stop) *stop = c.stop;
}

}  // namespace corvanthe::market
