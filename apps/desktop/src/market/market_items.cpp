/*
 * Turns raw price series into the compact items the market screen shows, and digests, names and
 * stores what surrounds them. Candles from the web service and merged local and community lists
 * all pass through build_cached_market_item, which sorts, trims and rates a series, so the rules
 * for averages and signals live in one place. Prices are whole copper and 0 means no price; items
 * left without a price are dropped by the candle readers and the merge. The item-name cache is
 * shared through a memo guarded by its mutex, while the upload state is read from and written to
 * disk on each call.
 */
#include "market/market_items.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "common/digest.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "market/market_catalog.hpp"

namespace corvanthe::market {

namespace {

// These are counts of entries, not spans of days: a series with gaps reaches further back than 30
// or 90 days, and two entries for one day take two places.
constexpr std::size_t kKeptPoints = 30;
constexpr std::size_t kKeptRanges = 90;

// Days since 1970-01-01 of a proleptic Gregorian date (the civil-to-days rule).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // lets one month formula serve all years.
  y -= m <= 2;
  // Integer division truncates toward zero, so negative years are shifted first to round down to
  // the right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of a year that starts on 1 March: 1 March gives 0 and 1 January gives 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For 2020-01-01:
  // era 5, doe 7245, result 18262.
  return era * 146097 + doe - 719468;
}

std::optional<std::int64_t> signed_part(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign is refused here too, and the cap of 12 digits keeps the sum far from overflowing.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Adds one candle's (price, low, high) to a series; false when it gives no price.
bool add_candle(MarketItemSeries& s, std::uint32_t day, std::uint64_t price, std::uint64_t low, std::uint64_t high) {
  // A candle without a price borrows its larger bound: price 0, low 80, high 0 becomes 80 for all
  // three.
  if (price == 0) price = std::max(high, low);
  // Leaves before either push, so `points` and `hl` gain their entries together or not at all.
  if (price == 0) return false;
  if (low == 0) low = price;
  high = std::max({high, low, price});
  s.points.emplace_back(day, price);
  s.hl.push_back({low, day, high});
  return true;
}

std::optional<CachedMarketItem> kept(CachedMarketItem item) {
  if (item.c == 0) return std::nullopt;
  return item;
}

// Unpacks a cached item so that it can be merged again. Averages, extremes and signal are left out
// because build_cached_market_item works them out afresh. The range fields stand in a different
// order in the two types: low, day, high here, and day, low, high in the cached item.
MarketItemSeries series_of(const CachedMarketItem& item) {
  MarketItemSeries s;
  s.current = item.c;
  s.quantity = item.q;
  for (const auto& p : item.h) s.points.emplace_back(p.day, p.copper);
  for (const auto& r : item.hl) s.hl.push_back({r.low, r.day, r.high});
  return s;
}

// Writes the lowest byte first whatever the machine's own byte order, so digests agree between
// machines: 258 in four bytes is 02 01 00 00.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

CachedMarketItem build_cached_market_item(std::uint32_t item_id, const MarketItemSeries& series) {
  auto points = series.points;
  // Stable, so entries for the same day keep the order they were added in and the last one added
  // counts as the newest.
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (points.size() > kKeptPoints) points.erase(points.begin(), points.end() - kKeptPoints);
  CachedMarketItem item;
  item.id = item_id;
  item.c = series.current;
  // Without a current price the newest point stands in for it; with no points either, `c` stays 0
  // and the callers in this file discard the item.
  if (item.c == 0 && !points.empty()) item.c = points.back().second;
  const std::size_t n = points.size();
  if (n == 0) {
    item.a7 = item.a30 = item.mn = item.mx = item.c;
  } else {
    // Thirty 64-bit prices can exceed 64 bits when summed, hence the wider totals.
    unsigned __int128 all = 0, last7 = 0;
    const std::size_t week = std::min<std::size_t>(n, 7);
    item.mn = points.front().second;
    item.mx = points.front().second;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t p = points[i].second;
      all += p;
      // The last `week` points, not the last seven days: with 10 points the indexes 3 to 9 count.
      // With fewer than 7 points `week` equals `n`, so both averages come out the same.
      if (i >= n - week) last7 += p;
      item.mn = std::min(item.mn, p);
      item.mx = std::max(item.mx, p);
    }
    item.a30 = static_cast<std::uint64_t>(all / n);
    item.a7 = static_cast<std::uint64_t>(last7 / week);
  }
  // Percent distance of the current price from the long average; a zero average gives 0 instead of
  // a division by zero.
  const double raw = item.a30 != 0 ? (static_cast<double>(item.c) - static_cast<double>(item.a30)) /
                                         static_cast<double>(item.a30) * 100.0
                                   : 0.0;
  // Judged on the unrounded value, with both bounds included: 90 against an average of 100 is
  // "buy" and 115 is "sell". A raw -9.96 is stored as -10.0 below and is still "fair".
  item.sig = raw <= -10 ? "buy" : raw >= 15 ? "sell" : "fair";
  item.pct = std::round(raw * 10.0) / 10.0;
  item.q = series.quantity;
  for (const auto& [day, price] : points) item.h.push_back({day, price});
  // Ranges are trimmed on their own larger limit, so they can reach further back than the price
  // points.
  auto ranges = series.hl;
  std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.day < b.day; });
  if (ranges.size() > kKeptRanges) ranges.erase(ranges.begin(), ranges.end() - kKeptRanges);
  for (const auto& r : ranges) item.hl.push_back({r.day, r.low, r.high});
  return item;
}

MarketItemRow market_item_row(const CachedMarketItem& item, std::string name, std::string category) {
  MarketItemRow row;
  row.item_id = item.id;
  row.name = std::move(name);
  row.category = std::move(category);
  row.current_copper = item.c;
  row.avg7d_copper = item.a7;
  row.avg30d_copper = item.a30;
  row.min30d_copper = item.mn;
  row.max30d_copper = item.mx;
  row.pct_vs_avg = item.pct;
  row.signal = item.sig;
  row.available_qty = item.q;
  for (const auto& p : item.h) row.history.push_back({p.day, p.copper});
  return row;
}

// The catalogue wins over a cached name, and it is the one source here that gives a real category.
std::pair<std::string, std::string> market_item_display_name(std::uint32_t item_id, const ItemNames& names) {
  if (auto row = market_catalog::find_by_id(item_id)) return {std::string(row->name), std::string(row->category)};
  if (auto found = names.find(item_id); found != names.end()) return {found->second, "AH"};
  return {format("Item #{}", item_id), "AH"};
}

std::vector<CachedMarketItem> merge_market_item_lists(const std::vector<CachedMarketItem>& community,
                                                      std::uint64_t community_time,
                                                      const std::vector<CachedMarketItem>& local,
                                                      std::uint64_t local_time) {
  // On equal times this is false, so the community list goes first and the local one is applied
  // last.
  const bool local_first = local_time < community_time;
  const auto& first = local_first ? local : community;
  const auto& second = local_first ? community : local;
  RealmEntry merged;
  for (const auto* list : {&first, &second}) {
    // Both lists are merged as series and rated afterwards, so averages are computed from the
    // joined points and not from two earlier averages.
    for (const auto& item : *list) merge_market_series(merged, item.id, series_of(item));
  }
  std::vector<CachedMarketItem> out;
  // The map is unordered, so the result has no fixed order; hash_market_realm sorts by id before
  // it digests.
  for (const auto& [id, series] : merged) {
    auto item = build_cached_market_item(id, series);
    if (item.c != 0) out.push_back(std::move(item));
  }
  return out;
}

std::string format_market_day(std::int64_t unix_seconds) {
  // Rounds down for times before 1970 as well: -1 gives day -1, which is 1969-12-31.
  std::int64_t z = (unix_seconds >= 0 ? unix_seconds : unix_seconds - 86399) / 86400;
  // Days to civil date.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Undoes days_from_civil, taking out the leap days before dividing by 365. Day 0 gives era 4,
  // doe 135080, year 369 of the era and day 306 of the March-based year, which is 1970-01-01.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return buffer;
}

std::optional<std::uint32_t> parse_item_link_id(std::string_view text) {
  const std::string_view t = trim(text);
  // A bare number is taken as the id at once; a bare 0 falls through and ends with no result,
  // since it holds no "item=".
  if (auto whole = parse_market_u32(t); whole && *whole != 0) return whole;
  const std::size_t at = t.find("item=");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at + 5;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
  // The digits right after the first "item=" (5 characters): "item=12360&x" gives 12360, and a
  // link with no digit there gives nothing.
  const std::string_view digits = t.substr(at + 5, end - at - 5);
  if (digits.empty()) return std::nullopt;
  auto id = parse_market_u32(digits);
  if (!id || *id == 0) return std::nullopt;
  return id;
}

ItemNames load_item_name_cache(ItemNameMemo& memo, const std::filesystem::path& data_dir) {
  {
    std::lock_guard lock(memo.lock);
    // Hands out a copy, so callers can use the names after the lock is released.
    if (memo.names) return *memo.names;
  }
  ItemNames names;
  // Read without holding the lock, so other threads are not kept waiting on the disk. A missing or
  // unreadable file is remembered as an empty list and not tried again in this process.
  if (auto text = files::read_file(data_dir / kItemNamesFile)) {
    if (auto parsed = json::from_text<std::map<std::string, std::string>>(*text)) {
      for (const auto& [key, name] : *parsed) {
        if (auto id = parse_market_u32(key)) names[*id] = name;
      }
    }
  }
  std::lock_guard lock(memo.lock);
  memo.names = names;
  return names;
}

void save_item_name_cache(ItemNameMemo& memo, const std::filesystem::path& data_dir, const ItemNames& new_names) {
  if (new_names.empty()) return;
  ItemNames names = load_item_name_cache(memo, data_dir);
  bool changed = false;
  for (const auto& [id, name] : new_names) {
    // A blank name is skipped, so it cannot replace a known one.
    if (is_blank(name)) continue;
    auto found = names.find(id);
    if (found != names.end() && found->second == name) continue;
    names[id] = name;
    changed = true;
  }
  // Nothing new means no write, so repeated lookups of known names leave the file alone.
  if (!changed) return;
  {
    std::lock_guard lock(memo.lock);
    // The memo is updated before the file, and a failed write is ignored: the names then last
    // until the process ends.
    memo.names = names;
  }
  std::map<std::string, std::string> written;
  for (const auto& [id, name] : names) written[std::to_string(id)] = name;
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);
  (void)files::write_atomic(data_dir / kItemNamesFile, json::to_compact(written));
}

std::optional<std::uint32_t> parse_market_day_date(std::string_view text) {
  // The search starts after a leading sign, which belongs to the year and is not a separator.
  const std::size_t first = text.find('-', text.starts_with('-') || text.starts_with('+') ? 1 : 0);
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto y = signed_part(text.substr(0, first));
  auto m = signed_part(text.substr(first + 1, second - first - 1));
  auto d = signed_part(text.substr(second + 1));
  if (!y || !m || !d) return std::nullopt;
  // "2020-01-01" gives 0 and "2020-03-01" gives 60 (31 + 29).
  const std::int64_t days = days_from_civil(*y, *m, *d) - days_from_civil(2020, 1, 1);
  if (days < 0 || days > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(days);
}

std::optional<CachedMarketItem> market_item_from_candles(std::uint32_t item_id, const std::vector<OhlcCandle>& candles) {
  MarketItemSeries s;
  bool taken = false;
  for (const auto& candle : candles) {
    auto day = parse_market_day_date(candle.day);
    if (!day) continue;
    if (!add_candle(s, *day, candle.close, candle.low, candle.high)) continue;
    taken = true;
    // Follows the order of the list, not the dates: the last accepted candle sets the current
    // price, so candles are expected oldest first. A candle without a quantity leaves the earlier
    // one in place.
    s.current = s.points.back().second;
    if (candle.qty) s.quantity = candle.qty;
  }
  if (!taken) return std::nullopt;
  return kept(build_cached_market_item(item_id, s));
}

std::optional<CachedMarketItem> market_item_from_wire_candles(std::uint32_t item_id, std::uint64_t current,
                                                              std::optional<std::uint32_t> quantity,
                                                              const std::vector<WireCandle>& candles) {
  MarketItemSeries s;
  s.current = current;
  s.quantity = quantity;
  bool taken = false;
  for (const auto& candle : candles) {
    auto day = parse_market_day_date(candle.day);
    if (day && add_candle(s, *day, candle.price, candle.low, candle.high)) taken = true;
  }
  // A current price alone is enough for an item; candles alone are too, and the newest one then
  // supplies the price.
  if (current == 0 && !taken) return std::nullopt;
  return kept(build_cached_market_item(item_id, s));
}

std::optional<std::string> hash_market_scan_files(std::vector<MarketScanFile> files) {
  if (files.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::size_t>> order;
  // Sorting by lower-cased path makes the digest independent of the order the files were found in.
  // The paths themselves are not digested, so moving the files changes the digest only if it
  // changes their order.
  for (std::size_t i = 0; i < files.size(); ++i) order.emplace_back(ascii_lower(lossy_utf8(files[i].path.string())), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Sha256 sha;
  bool content = false;
  std::vector<char> block(kDigestBlock);
  for (const auto& [_, index] : order) {
    const MarketScanFile& file = files[index];
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    // A file that cannot be opened adds nothing, not even its kind byte.
    if (!in) continue;
    // The kind goes in ahead of the bytes, so equal contents read as another kind give another
    // digest.
    const char kind = static_cast<char>(file.kind + 1);
    sha.update(std::string_view(&kind, 1));
    bool first = true;
    while (true) {
      const std::size_t got = std::fread(block.data(), 1, block.size(), in);
      if (got == 0) break;
      if (first) content = true;
      first = false;
      sha.update(std::string_view(block.data(), got));
    }
    std::fclose(in);
    sha.update("\xFF");
  }
  // When no file yielded a single byte there is no digest, which keeps an empty scan apart from a
  // real one.
  if (!content) return std::nullopt;
  return sha.hex();
}

std::string hash_market_realm(const std::vector<CachedMarketItem>& items) {
  std::vector<const CachedMarketItem*> sorted;
  sorted.reserve(items.size());
  for (const auto& item : items) sorted.push_back(&item);
  // Sorts pointers into `items` instead of copying the items; `items` stays untouched.
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->id < b->id; });
  Sha256 sha;
  std::string bytes;
  for (const CachedMarketItem* item : sorted) {
    bytes.clear();
    // A record is 20 bytes plus 20 per range, so two ranges make 60. Averages, signal and the
    // points in `h` are left out: a change in those alone keeps the digest the same.
    put_le(bytes, item->id, 4);
    put_le(bytes, item->c, 8);
    put_le(bytes, item->q ? *item->q : 0xFFFFFFFFu, 4);
    // The count tells where the ranges of one item end and the next item begins.
    put_le(bytes, static_cast<std::uint32_t>(item->hl.size()), 4);
    for (const auto& r : item->hl) {
      put_le(bytes, r.day, 4);
      put_le(bytes, r.low, 8);
      put_le(bytes, r.high, 8);
    }
    sha.update(bytes);
  }
  return sha.hex();
}

std::string realm_slug(std::string_view text, std::size_t limit) {
  std::string out;
  for (char ch : text) {
    // The limit counts kept characters, not those read: "Area 52!" becomes "Area-52". Bytes
    // outside ASCII are dropped, so a name made up of them gives an empty slug.
    if (out.size() >= limit) break;
    const char c = ch == ' ' ? '-' : ch;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) out.push_back(c);
  }
  return out;
}

std::pair<std::string, std::string> market_realm_scope(Flavor flavor, std::string_view realm_key) {
  std::string realm = parse_realm_faction_key(realm_key, std::nullopt);
  if (flavor != Flavor::Forever) return {"default", realm};
  std::string_view name = trim(realm);
  for (std::string_view suffix : {"-Horde", "-Alliance", "-Neutral", " Horde", " Alliance", " Neutral"}) {
    // The strict size test keeps a text that is nothing but a suffix from being cut to nothing. At
    // most one suffix is removed: "PvE-Horde" leaves "PvE", which becomes "pve" below.
    if (name.size() > suffix.size() && iequals_ascii(name.substr(name.size() - suffix.size()), suffix)) {
      name = name.substr(0, name.size() - suffix.size());
      break;
    }
  }
  const std::string lowered = ascii_lower(trim(name));
  std::string ruleset;
  if (lowered.empty() || lowered == "pvp" || lowered == "default") {
    ruleset = "pvp";
  } else if (lowered == "hc" || lowered == "hardcore") {
    ruleset = "hardcore";
  } else if (lowered == "pve" || lowered == "normal") {
    ruleset = "pve";
  } else if (lowered == "rp" || lowered == "roleplay") {
    ruleset = "roleplay";
  } else if (lowered == "rp-pvp" || lowered == "rppvp" || lowered == "roleplay pvp" || lowered == "roleplay-pvp") {
    ruleset = "roleplay-pvp";
  } else {
    // An unlisted name becomes its own ruleset in slug form, or "pvp" when no character survives.
    ruleset = realm_slug(lowered, 24);
    if (ruleset.empty()) ruleset = "pvp";
  }
  // The realm goes back whole, faction suffix included; the cut served just to find the ruleset.
  return {ruleset, realm};
}

PersistedMarketUploadState load_market_upload_state(const std::filesystem::path& data_dir) {
  auto text = files::read_file(data_dir / kUploadStateFile);
  if (!text) return {};
  auto state = json::from_text<PersistedMarketUploadState>(*text);
  // Unreadable content counts the same as no file: the caller gets a default state and no error.
  return state ? *state : PersistedMarketUploadState{};
}

// Failures are ignored and not reported, so a caller cannot rely on the state being on disk
// afterwards.
void save_market_upload_state(const std::filesystem::path& data_dir, const PersistedMarketUploadState& state) {
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);
  (void)files::write_atomic(data_dir / kUploadStateFile, json::to_pretty(state));
}

}  // namespace corvanthe::market
