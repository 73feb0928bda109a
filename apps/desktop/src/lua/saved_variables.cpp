#include "lua/saved_variables.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include <sys/mman.h>

#include "common/cpus.hpp"
#include "common/side_by_side.hpp"
#include "common/utf8.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;

bool is_space(unsigned char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_name_byte(unsigned char c) { return is_ascii_letter(c) || is_digit(c) || c == '_'; }

void note_stop(LuaReaderState& state, std::size_t offset, const char* reason) {
  if (!state.stop) state.stop = LuaReadStop{offset, reason};
}

// A number as a key: truncated toward zero, clamped to the signed 64-bit range, NaN as 0.
std::string number_key(double number) {
  if (std::isnan(number)) return "0";
  double truncated = std::trunc(number);
  std::int64_t key;
  if (truncated >= 9223372036854775807.0) {
    key = std::numeric_limits<std::int64_t>::max();
  } else if (truncated <= -9223372036854775808.0) {
    key = std::numeric_limits<std::int64_t>::min();
  } else {
    key = static_cast<std::int64_t>(truncated);
  }
  return std::to_string(key);
}

std::optional<LuaValue> read_table(LuaReaderState& state);

}  // namespace

void lua_skip_space(LuaReaderState& state) {
  const std::string_view text = state.text;
  std::size_t pos = state.pos;
  while (pos < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (is_space(c)) {
      ++pos;
    } else if (c == '-' && pos + 1 < text.size() && text[pos + 1] == '-') {
      const void* line_end = std::memchr(text.data() + pos, '\n', text.size() - pos);
      pos = line_end ? static_cast<std::size_t>(static_cast<const char*>(line_end) - text.data()) : text.size();
    } else {
      break;
    }
  }
  state.pos = pos;
}

namespace {

// The name at the position after white space, as a view of the text; empty for none.
std::string_view read_name(LuaReaderState& state) {
  lua_skip_space(state);
  std::size_t start = state.pos;
  std::size_t end = start;
  while (end < state.size() && is_name_byte(static_cast<unsigned char>(state.text[end]))) ++end;
  state.pos = end;
  return state.text.substr(start, end - start);
}

}  // namespace

std::optional<std::string> lua_read_identifier(LuaReaderState& state) {
  std::string_view name = read_name(state);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::optional<double> lua_read_number(LuaReaderState& state) {
  lua_skip_space(state);
  const std::string_view text = state.text;
  std::size_t start = state.pos;
  std::size_t end = start;
  if (end < text.size() && text[end] == '-') ++end;
  while (end < text.size()) {
    char c = text[end];
    if (is_digit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E') {
      ++end;
    } else if ((c == '+' || c == '-') && end > start && (text[end - 1] == 'e' || text[end - 1] == 'E')) {
      ++end;
    } else {
      break;
    }
  }
  state.pos = end;
  std::string_view run = text.substr(start, end - start);
  if (run.empty()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::general);
  if (ptr != run.data() + run.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: the standard rules give an infinity or a zero.
    std::string copy(run);
    return std::strtod(copy.c_str(), nullptr);
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

LuaArena::LuaArena() : memory(std::size_t{64} << 10, &chunks) {}

void* LuaArena::Chunks::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (bytes < kHugePage || alignment > 4096) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, bytes, MADV_HUGEPAGE);  // only a hint: without huge pages the memory still serves
  return p;
}

void LuaArena::Chunks::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  if (bytes < kHugePage || alignment > 4096) return std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  ::munmap(p, bytes);
}

std::string_view LuaArena::keep(std::string_view bytes) {
  const std::size_t hash = static_cast<std::size_t>(lua_text_hash(bytes));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.data) {
      char* copy = static_cast<char*>(memory.allocate(bytes.size() + 1, 1));
      if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
      copy[bytes.size()] = '\0';
      slot = Slot{hash, copy, bytes.size()};
      if (++used_ * 2 > slots_.size()) grow();
      return std::string_view(copy, bytes.size());
    }
    if (slot.hash == hash && slot.size == bytes.size() && std::memcmp(slot.data, bytes.data(), bytes.size()) == 0) {
      return std::string_view(slot.data, slot.size);
    }
  }
}

std::string_view LuaArena::position_key(std::size_t position) {
  while (positions_.size() < position) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, positions_.size() + 1).ptr;
    positions_.push_back(keep(std::string_view(digits, static_cast<std::size_t>(end - digits))));
  }
  return positions_[position - 1];
}

void LuaArena::grow() {
  std::vector<Slot> bigger(slots_.size() * 2);
  const std::size_t mask = bigger.size() - 1;
  for (const Slot& slot : slots_) {
    if (!slot.data) continue;
    std::size_t i = slot.hash & mask;
    while (bigger[i].data) i = (i + 1) & mask;
    bigger[i] = slot;
  }
  slots_ = std::move(bigger);
}

LuaTable::const_iterator LuaTable::find(std::string_view key) const {
  if (size_ == 0) return end();
  for (std::size_t i = lua_text_hash(key) & mask_;; i = (i + 1) & mask_) {
    const std::uint32_t at = index_[i];
    if (at == kNoEntry) return end();
    if (entries_[at].first == key) return entries_ + at;
  }
}

// Seals the entries read into a table in the arena: a key met again takes the later value.
struct LuaTableBuilder {
  static const LuaTable* seal(LuaArena& arena, const LuaTable::value_type* items, std::size_t count) {
    auto* table = new (arena.memory.allocate(sizeof(LuaTable), alignof(LuaTable))) LuaTable();
    if (count == 0) return table;
    std::size_t slots = 2;
    while (slots < count * 2) slots *= 2;
    auto* entries = static_cast<LuaTable::value_type*>(
        arena.memory.allocate(count * sizeof(LuaTable::value_type), alignof(LuaTable::value_type)));
    auto* index = static_cast<std::uint32_t*>(arena.memory.allocate(slots * sizeof(std::uint32_t), alignof(std::uint32_t)));
    std::memset(index, 0xFF, slots * sizeof(std::uint32_t));
    const std::size_t mask = slots - 1;
    std::uint32_t size = 0;
    for (const auto* item = items; item != items + count; ++item) {
      for (std::size_t i = lua_text_hash(item->first) & mask;; i = (i + 1) & mask) {
        const std::uint32_t at = index[i];
        if (at == LuaTable::kNoEntry) {
          index[i] = size;
          new (&entries[size++]) LuaTable::value_type(*item);
          break;
        }
        // Keys are kept once in the arena, so an equal key is nearly always the same view.
        const LuaString& key = entries[at].first;
        if ((key.data() == item->first.data() && key.size() == item->first.size()) || key == item->first) {
          entries[at].second = item->second;
          break;
        }
      }
    }
    table->entries_ = entries;
    table->index_ = index;
    table->size_ = size;
    table->mask_ = static_cast<std::uint32_t>(mask);
    return table;
  }
};

namespace {

// Whether any of the bytes is outside ASCII, eight at a time.
bool any_high_byte(const char* p, std::size_t n) {
  std::uint64_t bits = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    bits |= word;
  }
  for (; n > 0; ++p, --n) bits |= static_cast<unsigned char>(*p);
  return (bits & 0x8080808080808080ull) != 0;
}

// Plain ASCII needs no check; anything else is decoded with replacements.
LuaString keep_utf8(LuaArena& arena, std::string_view bytes, bool ascii) {
  if (ascii || is_valid_utf8(bytes)) return arena.keep(bytes);
  return arena.keep(lossy_utf8(bytes));
}

}  // namespace

std::optional<LuaString> lua_read_string(LuaReaderState& state) {
  lua_skip_space(state);
  const std::string_view text = state.text;
  if (state.at_end()) return std::nullopt;
  const char quote = text[state.pos];
  if (quote != '"' && quote != '\'') return std::nullopt;
  const std::size_t first = state.pos + 1;
  // Most strings hold no escape: they are kept straight from the text.
  const void* closing = std::memchr(text.data() + first, quote, text.size() - first);
  std::size_t pos = closing ? static_cast<std::size_t>(static_cast<const char*>(closing) - text.data()) : text.size();
  if (const void* escape = std::memchr(text.data() + first, '\\', pos - first)) {
    pos = static_cast<std::size_t>(static_cast<const char*>(escape) - text.data());
  }
  unsigned char high = any_high_byte(text.data() + first, pos - first) ? 0x80 : 0;
  if (pos >= text.size() || text[pos] == quote) {
    std::string_view plain = text.substr(first, pos - first);
    state.pos = pos < text.size() ? pos + 1 : text.size();
    return keep_utf8(state.values(), plain, high < 0x80);
  }
  std::string bytes(text.substr(first, pos - first));
  while (pos < text.size()) {
    if (text[pos] == quote) {
      state.pos = pos + 1;
      return keep_utf8(state.values(), bytes, high < 0x80);
    }
    if (text[pos] == '\\') {
      if (pos + 1 >= text.size()) {
        bytes.push_back('\\');
        break;
      }
      const char escaped = text[pos + 1];
      high |= static_cast<unsigned char>(escaped);
      bytes.push_back(escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped);
      pos += 2;
      continue;
    }
    std::size_t run_end = pos;
    while (run_end < text.size() && text[run_end] != quote && text[run_end] != '\\') {
      high |= static_cast<unsigned char>(text[run_end]);
      ++run_end;
    }
    bytes.append(text.data() + pos, run_end - pos);
    pos = run_end;
  }
  // The text ended before the closing quote: everything up to the end counts.
  state.pos = text.size();
  return keep_utf8(state.values(), bytes, high < 0x80);
}

std::optional<LuaValue> lua_read_value(LuaReaderState& state) {
  lua_skip_space(state);
  if (state.at_end()) return std::nullopt;
  unsigned char c = static_cast<unsigned char>(state.text[state.pos]);
  if (c == '"' || c == '\'') return LuaValue{*lua_read_string(state)};
  if (c == '-' || is_digit(c)) {
    if (auto number = lua_read_number(state)) return LuaValue{*number};
    return std::nullopt;
  }
  if (c == '{') return read_table(state);
  std::string_view name = read_name(state);
  if (name == "true") return LuaValue{true};
  if (name == "false") return LuaValue{false};
  return std::nullopt;
}

namespace {

// How a run of a table's entries ended.
enum class EntriesEnd {
  Closed,     // at the table's "}" (the position after it)
  Bound,      // at an entry's start at or past the bound asked for
  EndedEarly, // at an unreadable value: the table keeps what came before
  Failed,     // cut off by the end of the text or at an unreadable key: no table
};

// The entries of the table opened at `opened_at`, from the position (the start of an entry
// or a separator) into `pending`, until the table closes or an entry starts at or past
// `until`. `counter` numbers the list items.
EntriesEnd read_entries(LuaReaderState& state, std::size_t opened_at, std::size_t until, std::size_t& counter) {
  auto cut_off = [&] {
    note_stop(state, state.pos, "the text ended inside the table opened here");
    if (state.stop && state.stop->offset == state.pos) state.stop->offset = opened_at;
    return EntriesEnd::Failed;
  };
  LuaArena& arena = state.values();
  auto next_position = [&]() { return arena.position_key(counter++); };
  while (true) {
    if (state.pos >= until) return EntriesEnd::Bound;
    unsigned char c = static_cast<unsigned char>(state.text[state.pos]);
    if (c == ',' || c == ';') {
      ++state.pos;
      lua_skip_space(state);
      if (state.at_end()) return cut_off();
      continue;
    }
    if (c == '}') {
      ++state.pos;
      return EntriesEnd::Closed;
    }
    LuaString key;
    if (c == '[') {
      ++state.pos;
      lua_skip_space(state);
      if (state.at_end()) return cut_off();
      unsigned char k = static_cast<unsigned char>(state.text[state.pos]);
      if (k == '"' || k == '\'') {
        key = *lua_read_string(state);
      } else {
        std::size_t key_at = state.pos;
        auto number = lua_read_number(state);
        if (!number) {
          note_stop(state, key_at, "a bracketed key that is neither a string nor a number");
          return EntriesEnd::Failed;
        }
        key = arena.keep(number_key(*number));
      }
      lua_skip_space(state);
      if (state.at_end()) return cut_off();
      if (state.text[state.pos] == ']') ++state.pos;
      lua_skip_space(state);
      if (state.at_end()) return cut_off();
      if (state.text[state.pos] == '=') ++state.pos;
    } else if (is_ascii_letter(c) || c == '_') {
      std::size_t name_at = state.pos;
      std::string_view name = read_name(state);
      lua_skip_space(state);
      if (!state.at_end() && state.text[state.pos] == '=') {
        ++state.pos;
        key = arena.keep(name);
      } else {
        state.pos = name_at;
        key = next_position();
      }
    } else {
      key = next_position();
    }
    lua_skip_space(state);
    std::size_t value_at = state.pos;
    auto value = lua_read_value(state);
    if (!value) {
      note_stop(state, value_at, "an unreadable value ended the table early");
      // Only the first stop is kept; a deeper one already says more.
      return EntriesEnd::EndedEarly;
    }
    state.pending.emplace_back(key, *value);
    lua_skip_space(state);
    if (state.at_end()) return cut_off();
  }
}

// The starts of the entries of the table opened at `opened_at`, as the indexed lines show
// them: the lines one tab deeper than the opening line that begin with "[" or a name, up to
// the first line no deeper than the opening one. Empty when the layout is not that.
std::vector<std::size_t> entry_lines(const LuaReaderState& state, std::size_t opened_at) {
  const std::vector<LuaLine>& lines = *state.lines;
  auto after = std::upper_bound(lines.begin(), lines.end(), opened_at,
                                [](std::size_t at, const LuaLine& line) { return at < line.offset; });
  if (after == lines.begin()) return {};
  const LuaLine& opening = *(after - 1);
  // The "{" ends the opening line, which is one of the indexed lines.
  if (opening.tabs >= kLuaLineIndexTabs) return {};
  if (std::memchr(state.text.data() + opening.offset, '\n', opened_at - opening.offset)) return {};
  const std::size_t line_end = state.text.find('\n', opened_at);
  if (line_end == std::string_view::npos || line_end != opened_at + 1) return {};
  std::vector<std::size_t> starts;
  for (auto line = after; line != lines.end(); ++line) {
    if (line->tabs <= opening.tabs) break;
    if (line->tabs != opening.tabs + 1) continue;
    const unsigned char c = static_cast<unsigned char>(state.text[line->offset]);
    if (c == '[' || is_ascii_letter(c) || c == '_') starts.push_back(line->offset);
  }
  return starts;
}

// The table's entries read in parts side by side, into `pending` with the position after
// its "}"; false (and nothing changed) when a part did not join the next exactly or met
// anything the one-thread reading would treat otherwise.
bool read_entries_in_parts(LuaReaderState& state, std::size_t opened_at) {
  const std::vector<std::size_t> starts = entry_lines(state, opened_at);
  if (starts.size() < state.split_from || starts.size() < 2) return false;
  const std::size_t wanted = std::max<std::size_t>(2, std::min<std::size_t>(8, usable_cpu_count()));
  const std::size_t count = std::min(wanted, starts.size());
  // Part p starts at bounds[p] (the first one where the table's entries start) and ends at
  // the first entry starting at or past bounds[p + 1]; the last one at the "}".
  std::vector<std::size_t> bounds{state.pos};
  for (std::size_t p = 1; p < count; ++p) {
    const std::size_t at = starts[starts.size() * p / count];
    if (at > bounds.back()) bounds.push_back(at);
  }
  bounds.push_back(std::string_view::npos);
  const std::size_t parts = bounds.size() - 1;
  if (parts < 2) return false;

  struct Part {
    LuaReaderState state;
    bool joined = false;
  };
  std::vector<Part> read(parts);
  std::vector<std::function<void()>> jobs;
  for (std::size_t p = 0; p < parts; ++p) {
    Part& part = read[p];
    part.state.text = state.text;
    part.state.pos = bounds[p];
    part.state.depth = state.depth;
    part.state.own_arena = std::make_shared<LuaArena>();
    part.state.arena = part.state.own_arena.get();
    jobs.push_back([&part, &bounds, p, parts, opened_at] {
      std::size_t counter = 1;
      const bool last = p + 1 == parts;
      const EntriesEnd end = read_entries(part.state, opened_at, last ? std::string_view::npos : bounds[p + 1], counter);
      // List items are numbered across the whole table, so a part holding one is not kept.
      part.joined = !part.state.stop && counter == 1 &&
                    (last ? end == EntriesEnd::Closed : end == EntriesEnd::Bound && part.state.pos == bounds[p + 1]);
    });
  }
  side_by_side(std::move(jobs));
  for (const Part& part : read) {
    if (!part.joined) return false;
  }
  LuaArena& arena = state.values();
  for (Part& part : read) {
    state.pending.insert(state.pending.end(), part.state.pending.begin(), part.state.pending.end());
    arena.parts.push_back(std::move(part.state.own_arena));
  }
  state.pos = read.back().state.pos;
  return true;
}

std::optional<LuaValue> read_table(LuaReaderState& state) {
  if (state.depth >= kLuaMaxTableDepth) {
    note_stop(state, state.pos, "tables nested deeper than 256");
    return std::nullopt;
  }
  const std::size_t opened_at = state.pos;
  ++state.pos;  // the "{"
  // The table's entries gather at the end of `pending` until it closes; whichever way the
  // table ends, they go from there.
  struct DepthGuard {
    LuaReaderState& state;
    std::size_t first;
    explicit DepthGuard(LuaReaderState& s) : state(s), first(s.pending.size()) { ++state.depth; }
    ~DepthGuard() {
      --state.depth;
      state.pending.resize(first);
    }
  } guard(state);

  LuaArena& arena = state.values();
  auto done = [&]() {
    const std::size_t count = state.pending.size() - guard.first;
    return LuaValue{LuaTableBuilder::seal(arena, state.pending.data() + guard.first, count)};
  };
  lua_skip_space(state);
  if (state.at_end()) {
    note_stop(state, state.pos, "the text ended inside the table opened here");
    if (state.stop && state.stop->offset == state.pos) state.stop->offset = opened_at;
    return std::nullopt;
  }
  if (state.lines && state.split_from > 0 && state.depth <= kLuaLineIndexTabs && read_entries_in_parts(state, opened_at)) {
    return done();
  }
  std::size_t counter = 1;
  switch (read_entries(state, opened_at, std::string_view::npos, counter)) {
    case EntriesEnd::Closed:
    case EntriesEnd::Bound:
    case EntriesEnd::EndedEarly:
      return done();
    case EntriesEnd::Failed:
      break;
  }
  return std::nullopt;
}

// The lines of the text indented by at most kLuaLineIndexTabs tabs, found on a few threads.
std::vector<LuaLine> index_lines(std::string_view text) {
  const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(8, usable_cpu_count()));
  std::vector<std::vector<LuaLine>> found(parts);
  std::vector<std::function<void()>> jobs;
  for (std::size_t p = 0; p < parts; ++p) {
    jobs.push_back([&, p] {
      // The lines that start in [from, to): at 0 and after each newline.
      const std::size_t from = text.size() * p / parts;
      const std::size_t to = text.size() * (p + 1) / parts;
      auto next_line = [&](std::size_t at) {
        const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
        return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
      };
      std::size_t at = from == 0 ? 0 : next_line(from - 1);
      while (at < to) {
        std::size_t first = at;
        while (first < text.size() && text[first] == '\t' && first - at <= kLuaLineIndexTabs) ++first;
        const auto tabs = static_cast<unsigned>(first - at);
        if (tabs <= kLuaLineIndexTabs && first < text.size()) found[p].push_back(LuaLine{first, tabs});
        at = first < text.size() ? next_line(first) : text.size();
      }
    });
  }
  side_by_side(std::move(jobs));
  std::vector<LuaLine> lines;
  for (auto& part : found) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

}  // namespace

LuaDocument parse_saved_variable_table(std::string_view text, std::string_view name,
                                       std::optional<LuaReadStop>* stop, std::size_t split_from) {
  if (stop) stop->reset();
  if (name.empty()) return {};
  std::size_t at = text.find(name);
  if (at == std::string_view::npos) return {};
  std::size_t equals = text.find('=', at + name.size());
  if (equals == std::string_view::npos) return {};
  // Every table and text of the tree lives in the arena and is never destroyed on its
  // own: releasing the arena releases the whole tree.
  auto arena = std::make_unique<LuaArena>();
  LuaReaderState state{text, equals + 1};
  state.arena = arena.get();
  std::vector<LuaLine> lines;
  if (split_from > 0 && text.size() - equals >= split_from * 64) {
    lines = index_lines(text);
    state.lines = &lines;
    state.split_from = split_from;
  }
  auto value = lua_read_value(state);
  if (stop) *stop = state.stop;
  if (!value || !value->table()) return {};
  return LuaDocument(std::move(arena), value->table());
}

void collect_existing_path(std::unordered_set<std::string>& seen, std::vector<fs::path>& list,
                           const fs::path& candidate) {
  std::error_code ec;
  if (!fs::is_directory(candidate, ec)) return;
  fs::path canonical = fs::canonical(candidate, ec);
  if (ec) canonical = candidate;
  if (!seen.insert(canonical.string()).second) return;
  list.push_back(candidate);
}

std::vector<fs::path> wtf_account_dirs(const WowClient& client) {
  std::unordered_set<std::string> seen;
  std::vector<fs::path> list;
  const fs::path path(client.path);
  collect_existing_path(seen, list, path / "WTF" / "Account");

  const fs::path addons(client.addons_path);
  if (addons.has_parent_path()) {
    fs::path first = addons.parent_path();
    if (first.has_parent_path()) {
      fs::path root = first.parent_path();
      std::error_code ec;
      if (fs::exists(first, ec) && fs::exists(root, ec)) collect_existing_path(seen, list, root / "WTF" / "Account");
    }
  }

  std::string last = path.filename().string();
  if (last.empty() && path.has_parent_path()) last = path.parent_path().filename().string();
  if (is_valid_utf8(last) && last.size() == 9) {
    std::string lowered;
    for (char ch : last) lowered.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
    if (lowered == "interface") {
      fs::path parent = path.filename().empty() ? path.parent_path().parent_path() : path.parent_path();
      std::error_code ec;
      if (!parent.empty() && fs::exists(parent, ec)) collect_existing_path(seen, list, parent / "WTF" / "Account");
    }
  }
  return list;
}

const LuaValue* lua_field(const LuaTable& table, std::string_view key) {
  auto found = table.find(key);
  return found == table.end() ? nullptr : &found->second;
}

const LuaTable* lua_table_field(const LuaTable& table, std::string_view key) {
  const LuaValue* value = lua_field(table, key);
  return value ? value->table() : nullptr;
}

const LuaString* lua_string_field(const LuaTable& table, std::string_view key) {
  const LuaValue* value = lua_field(table, key);
  return value ? value->string() : nullptr;
}

const double* lua_number_field(const LuaTable& table, std::string_view key) {
  const LuaValue* value = lua_field(table, key);
  return value ? value->number() : nullptr;
}

}  // namespace corvanthe
