/*
 * Turns two saved statistics tables of auction prices into per-item market series, merged into the
 * realm entries the caller passes in. Both public readers find their global, walk down its
 * "RealmData" table with one shared cursor, and give each realm's table to a callback. Item values
 * are strings holding number lists, which are parsed to doubles, rounded to whole prices and dated
 * by day number. Callbacks run with the cursor on a value and must move past it, or the walk loses
 * its place. Damage ends a walk early, and what was read before it is kept.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.hpp"
#include "market/market_readers.hpp"

namespace corvanthe::market {

namespace {

// Day zero of the market's day numbers, in Unix seconds.
constexpr std::uint64_t kMarketEpoch = 1577836800;

// Whether `piece` is a number by the statistics lists' grammar; its value in `out`.
bool parse_list_number(std::string_view piece, double& out) {
  bool negative = false;
  // The sign is taken off by hand because `from_chars` does not accept a leading "+". A second
  // sign, as in "+-5", then fails the digit check below.
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  const std::string lower = ascii_lower(piece);
  if (lower == "inf" || lower == "infinity") {
    out = negative ? -INFINITY : INFINITY;
    return true;
  }
  if (lower == "nan") {
    out = NAN;
    return true;
  }
  // The shape is checked before converting: digits are needed on at least one side of the point,
  // so "5." and ".5" pass and "." does not.
  std::size_t i = 0;
  std::size_t before = 0, after = 0;
  while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9') ++i, ++before;
  if (i < piece.size() && piece[i] == '.') {
    ++i;
    while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9') ++i, ++after;
  }
  if (before + after == 0) return false;
  bool negative_exponent = false;
  if (i < piece.size() && (piece[i] == 'e' || piece[i] == 'E')) {
    ++i;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative_exponent = piece[i++] == '-';
    std::size_t digits = 0;
    while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9') ++i, ++digits;
    if (digits == 0) return false;
  }
  if (i != piece.size()) return false;
  double value = 0;
  const auto [end, err] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // `from_chars` leaves `value` untouched when out of range, so the exponent's sign tells the two
  // cases apart: "1e-999" becomes 0 and "1e999" infinity.
  if (err == std::errc::result_out_of_range) {
    value = negative_exponent ? 0.0 : INFINITY;
  } else if (err != std::errc{} || end != piece.data() + piece.size()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

// The item id is the part of the key before the first colon, or the whole key without one:
// "2589:0:0" gives 2589. Id 0 is refused.
std::optional<std::uint32_t> stat_item_id(std::string_view key) {
  auto id = parse_market_u32(key.substr(0, key.find(':')));
  if (!id || *id == 0) return std::nullopt;
  return id;
}

bool at_byte(const LuaScanCursor& c, char b) { return c.pos < c.text.size() && c.text[c.pos] == b; }

// Walks the entries of the table at the cursor, calling `entry(key)` with the cursor on each
// value; the callback must consume the value. False when the cursor is not on a table.
template <class F>
bool walk_table(LuaScanCursor& c, F&& entry) {
  market_lua_skip_space(c);
  if (!at_byte(c, '{')) {
    market_lua_skip_value(c);
    return false;
  }
  ++c.pos;
  while (true) {
    market_lua_skip_space(c);
    if (c.pos >= c.text.size()) {
      note_scan_stop(c, c.pos, "statistics table cut off by the end of the data");
      break;
    }
    if (at_byte(c, '}')) {
      ++c.pos;
      break;
    }
    if (at_byte(c, ',') || at_byte(c, ';')) {
      ++c.pos;
      continue;
    }
    const std::size_t before = c.pos;
    if (auto key = lua_read_key(c)) {
      entry(*key);
    } else {
      market_lua_skip_value(c);
    }
    // When neither the key nor the value moved the cursor, one byte is stepped over, so damaged
    // text cannot hold the loop in place.
    if (c.pos == before) ++c.pos;
  }
  return true;
}

// Skips space but leaves the cursor on the brace, so `walk_table` or `market_lua_skip_value` can
// still take the whole value.
bool table_ahead(LuaScanCursor& c) {
  market_lua_skip_space(c);
  return at_byte(c, '{');
}

// The string value at the cursor read as a key string; a value of another kind is skipped.
std::optional<std::string> string_value(LuaScanCursor& c) {
  market_lua_skip_space(c);
  if (at_byte(c, '"') || at_byte(c, '\'')) return market_lua_read_key_string(c);
  market_lua_skip_value(c);
  return std::nullopt;
}

// A series of one day, whose price is also its current price.
MarketItemSeries single_point(std::uint32_t day, std::uint64_t price, std::optional<std::uint32_t> quantity) {
  MarketItemSeries s;
  s.points.emplace_back(day, price);
  s.hl.push_back({price, day, price});
  s.quantity = quantity;
  s.current = price;
  return s;
}

// The top table's "RealmData" table, with the cursor on it; false when there is none.
template <class F>
void walk_realm_data(std::string_view text, std::string_view global, LuaScanCursor& c, F&& realm) {
  auto rest = find_lua_global_table(text, global);
  if (!rest) {
    note_scan_stop(c, 0, "no statistics table");
    return;
  }
  // The cursor is pointed at the found table before walking; the nested callbacks share it by
  // reference.
  c.text = *rest;
  walk_table(c, [&](const std::string& key) {
    if (key == "RealmData" && table_ahead(c)) {
      walk_table(c, [&](const std::string& name) {
        if (table_ahead(c)) {
          realm(name);
        } else {
          market_lua_skip_value(c);
        }
      });
    } else {
      market_lua_skip_value(c);
    }
  });
}

}  // namespace

// Whole days since the epoch, capped before narrowing so that a huge time cannot wrap. Times at or
// before the epoch give day 1.
std::uint32_t market_day_of_unix(std::uint64_t t) {
  if (t > kMarketEpoch) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((t - kMarketEpoch) / 86400, 0xFFFFFFFFu));
  }
  return 1;
}

// Picks one list out of comma-separated "key:list" segments and returns its numbers: "5:7,0:12;34"
// gives 12 and 34, from the segment keyed 0. Pieces that are not numbers are left out.
std::vector<double> parse_auc_stat_list(std::string_view text) {
  std::vector<std::string_view> segments;
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view segment = trim(text.substr(from, comma - from));
    if (!segment.empty()) segments.push_back(segment);
    from = comma + 1;
  }
  std::optional<std::string_view> list;
  for (std::string_view segment : segments) {
    const std::size_t colon = segment.find(':');
    if (colon != std::string_view::npos && trim(segment.substr(0, colon)) == "0") {
      list = segment.substr(colon + 1);
      break;
    }
  }
  // Without a segment keyed 0 the first one is used, minus its key if it has one.
  if (!list && !segments.empty()) {
    const std::size_t colon = segments.front().find(':');
    list = colon == std::string_view::npos ? segments.front() : segments.front().substr(colon + 1);
  }
  std::vector<double> values;
  if (!list) return values;
  for (std::size_t from = 0; from <= list->size();) {
    std::size_t semi = list->find(';', from);
    if (semi == std::string_view::npos) semi = list->size();
    double value = 0;
    if (parse_list_number(trim(list->substr(from, semi - from)), value)) values.push_back(value);
    from = semi + 1;
  }
  return values;
}

std::vector<std::uint64_t> round_positive_prices(const std::vector<double>& prices) {
  std::vector<std::uint64_t> out;
  for (double p : prices) {
    // The comparison is false for NaN too, so NaN is dropped along with zero and negatives.
    if (p > 0) out.push_back(round_saturating_u64(p));
  }
  return out;
}

// Entries are collected first and merged at the end, because "created" may come anywhere in
// "daily" and changes the day used for both kinds. `day` is a copy, so one realm's date does not
// reach the next.
void read_auc_stat_realm(LuaScanCursor& c, std::uint32_t day, RealmEntry& entry) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> means;
  struct Daily {
    std::uint32_t id;
    std::uint64_t price;
    std::optional<std::uint32_t> quantity;
  };
  std::vector<Daily> daily;
  walk_table(c, [&](const std::string& key) {
    if (key == "means" && table_ahead(c)) {
      walk_table(c, [&](const std::string& item_key) {
        // The value is read before the id is judged, so a bad key still leaves the cursor past its
        // value.
        auto text = string_value(c);
        auto id = stat_item_id(item_key);
        if (!text || !id) return;
        const auto list = parse_auc_stat_list(*text);
        if (list.empty()) return;
        const double mean = list.size() == 1 ? list[0] : list[1];
        if (mean > 0) {
          const std::uint64_t rounded = round_saturating_u64(mean);
          if (rounded != 0) means.emplace_back(*id, rounded);
        }
      });
    } else if (key == "daily" && table_ahead(c)) {
      walk_table(c, [&](const std::string& item_key) {
        if (item_key == "created") {
          market_lua_skip_space(c);
          if (at_byte(c, '"') || at_byte(c, '\'')) {
            market_lua_skip_value(c);
            return;
          }
          if (auto created = market_lua_read_number(c)) {
            // Only a large enough number replaces the day passed in; otherwise that day stays.
            if (*created > 1500000000) day = market_day_of_unix(*created);
          } else {
            market_lua_skip_value(c);
          }
          return;
        }
        auto text = string_value(c);
        auto id = stat_item_id(item_key);
        if (!text || !id) return;
        const auto list = parse_auc_stat_list(*text);
        if (list.size() < 2) return;
        std::optional<std::uint32_t> quantity;
        if (list[1] > 0) {
          quantity = static_cast<std::uint32_t>(std::min<std::uint64_t>(round_saturating_u64(list[1]), kQuantityMax));
        }
        double price;
        // A positive third number is the price itself; failing that, the first is divided by the
        // second. "500;4;110" gives 110, while "500;4" gives 125, both with quantity 4.
        if (list.size() >= 3 && list[2] > 0) {
          price = list[2];
        } else if (list[0] > 0 && list[1] > 0) {
          price = list[0] / list[1];
        } else {
          return;
        }
        const std::uint64_t rounded = round_saturating_u64(price);
        if (rounded != 0) daily.push_back({*id, rounded, quantity});
      });
    } else {
      market_lua_skip_value(c);
    }
  });
  // Means are dated one day before the daily figures, but never below day 1: day 10 gives 9, and
  // days 0 and 1 give 1.
  const std::uint32_t mean_day = std::max<std::uint32_t>(day > 0 ? day - 1 : 0, 1);
  for (const auto& [id, mean] : means) merge_market_series(entry, id, single_point(mean_day, mean, std::nullopt));
  for (const auto& d : daily) merge_market_series(entry, d.id, single_point(day, d.price, d.quantity));
}

void read_auc_stat_simple(std::string_view text, std::uint32_t file_day, ScanRealms& realms,
                          std::optional<LuaReadStop>* stop) {
  LuaScanCursor c{};
  walk_realm_data(text, "AucAdvancedStatSimpleData", c, [&](const std::string& realm) {
    // The first key decides: realm data directly, or one table per faction.
    LuaScanCursor probe{};
    probe.text = c.text;
    // The probe looks at the first key with its own position, so `c` stays on the opening brace
    // for whichever walk follows. Stepping over one byte is sound because `walk_realm_data` calls
    // back only on a table.
    probe.pos = c.pos;
    market_lua_skip_space(probe);
    ++probe.pos;  // the '{'
    const auto first = lua_read_key(probe);
    if (first && (*first == "means" || *first == "daily")) {
      read_auc_stat_realm(c, file_day, realms[parse_realm_faction_key(realm, std::nullopt)]);
      return;
    }
    walk_table(c, [&](const std::string& faction) {
      read_auc_stat_realm(c, file_day, realms[parse_realm_faction_key(realm, std::string_view(faction))]);
    });
  });
  // Overwrites the caller's stop whether or not the scan met one.
  if (stop) *stop = c.stop;
}

// Reads each item's list as one price a day, oldest first, with the last on `file_day`.
void read_auc_stat_stddev(std::string_view text, std::uint32_t file_day, ScanRealms& realms,
                          std::optional<LuaReadStop>* stop) {
  LuaScanCursor c{};
  walk_realm_data(text, "AucAdvancedStatStdDevData", c, [&](const std::string& realm) {
    RealmEntry& entry = realms[parse_realm_faction_key(realm, std::nullopt)];
    walk_table(c, [&](const std::string& key) {
      if (key != "means" || !table_ahead(c)) {
        market_lua_skip_value(c);
        return;
      }
      walk_table(c, [&](const std::string& item_key) {
        auto text = string_value(c);
        auto id = stat_item_id(item_key);
        if (!text || !id) return;
        const auto values = round_positive_prices(parse_auc_stat_list(*text));
        if (values.empty()) return;
        MarketItemSeries s;
        const std::size_t n = values.size();
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t back = n - 1 - i;
          // With three values and `file_day` 100 the days are 98, 99 and 100. The test against
          // `file_day` comes before the subtraction, which would wrap below zero; values reaching
          // back too far all land on day 1.
          const std::uint32_t day = back >= file_day ? 1 : std::max<std::uint32_t>(file_day - static_cast<std::uint32_t>(back), 1);
          s.points.emplace_back(day, values[i]);
          s.hl.push_back({values[i], day, values[i]});
        }
        s.current = values.back();
        merge_market_series(entry, *id, std::move(s));
      });
    });
  });
  if (stop) *stop = c.stop;
}

}  // namespace corvanthe::market
