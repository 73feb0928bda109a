#pragma once
// The reader of the game's saved-variables files: the subset of Lua the game writes (one
// global assigned nested table constructors of strings, numbers and booleans), read
// leniently into a tree of `LuaValue`. It never reports an error: a damaged table keeps the
// entries read before the damage, and only a failure of the outermost table gives nothing.
// Also the finder of a client's `WTF/Account` folders.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_set>
#include <variant>
#include <vector>

#include "records/client.hpp"

namespace corvanthe {

struct LuaValue;
class LuaTable;

// Texts of a read tree: views of the tree's arena, where each distinct text is kept once.
using LuaString = std::string_view;

// A cheap hash for the short texts of saved variables: eight bytes at a time, each word
// folded in with a multiply, and a final mix so that the low bits serve as a table index.
inline std::uint64_t lua_text_hash(std::string_view text) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = n * kMul;
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    // The last one to seven bytes, read as two overlapping halves or byte by byte.
    std::uint64_t word = 0;
    if (n >= 4) {
      std::uint32_t low, high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      word = (static_cast<std::uint64_t>(high) << 32) | low;
    } else {
      word = static_cast<unsigned char>(p[0]) | (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
             (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
    }
    h = (h ^ word ^ 0xFF51AFD7ED558CCDull) * kMul;
  }
  h ^= h >> 32;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return h;
}

struct LuaValue {
  std::variant<const LuaTable*, LuaString, double, bool> value;

  const LuaTable* table() const {
    auto held = std::get_if<const LuaTable*>(&value);
    return held ? *held : nullptr;
  }
  const LuaString* string() const { return std::get_if<LuaString>(&value); }
  const double* number() const { return std::get_if<double>(&value); }
  const bool* boolean() const { return std::get_if<bool>(&value); }
};

// A read table: its entries in one array, in the order their keys were first met (a key
// met again keeps its place and takes the later value), and an open-addressing index of
// them. Both live in the document's arena; a table never changes once read.
class LuaTable {
 public:
  using value_type = std::pair<LuaString, LuaValue>;
  using const_iterator = const value_type*;
  using iterator = const_iterator;

  const_iterator begin() const { return entries_; }
  const_iterator end() const { return entries_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }

 private:
  friend struct LuaTableBuilder;
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
  const value_type* entries_ = nullptr;
  const std::uint32_t* index_ = nullptr;  // mask_ + 1 slots, at most half of them used
  std::uint32_t size_ = 0;
  std::uint32_t mask_ = 0;
};

// Where a read tree lives: one growing buffer for its tables and texts, and the texts kept
// so far (an open-addressing set), so that a text met many times is stored once.
class LuaArena {
 public:
  LuaArena();
  // Where the arena's buffers come from: large ones straight from the system, asking for huge
  // pages, so that a large file's tree costs few page faults.
  class Chunks : public std::pmr::memory_resource {
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
  };
  Chunks chunks;
  std::pmr::monotonic_buffer_resource memory;

  // The text kept in the arena (the earlier copy when there is one).
  std::string_view keep(std::string_view bytes);
  // The key of the `position`-th list item ("1", "2", ...), kept once for every table.
  std::string_view position_key(std::size_t position);
  // The arenas of parts of the tree read on other threads; they go with this one.
  std::vector<std::shared_ptr<LuaArena>> parts;

 private:
  struct Slot {
    std::size_t hash = 0;
    const char* data = nullptr;
    std::size_t size = 0;
  };
  void grow();
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::size_t used_ = 0;
  std::vector<std::string_view> positions_;
};

// A read table with the arena that holds all of it: the whole tree is released at once
// when the document goes, without visiting its entries. An empty document is no table.
class LuaDocument {
 public:
  LuaDocument() = default;
  LuaDocument(std::unique_ptr<LuaArena> arena, const LuaTable* root) : arena_(std::move(arena)), root_(root) {}
  LuaDocument(LuaDocument&&) noexcept = default;
  LuaDocument& operator=(LuaDocument&&) noexcept = default;

  explicit operator bool() const { return root_ != nullptr; }
  bool has_value() const { return root_ != nullptr; }
  const LuaTable& operator*() const { return *root_; }
  const LuaTable* operator->() const { return root_; }
  // How many parts of the tree were read on other threads.
  std::size_t parts_read() const { return arena_ ? arena_->parts.size() : 0; }

 private:
  std::unique_ptr<LuaArena> arena_;
  const LuaTable* root_ = nullptr;
};

// Tables nested deeper than this are read as unreadable values, so the stack stays bounded.
inline constexpr std::size_t kLuaMaxTableDepth = 256;

// Where and why the reader first stopped short of the text (an unreadable value ending a
// table early, a table cut off by the end of the text, a table nested too deep).
struct LuaReadStop {
  std::size_t offset = 0;
  std::string reason;
};

// The lines of a text indented by at most `kLuaLineIndexTabs` tabs: where each line's first
// byte after its tabs is, and how many tabs come before it, in the text's order.
inline constexpr unsigned kLuaLineIndexTabs = 3;
struct LuaLine {
  std::size_t offset = 0;
  unsigned tabs = 0;
};

struct LuaReaderState {
  std::string_view text;
  std::size_t pos = 0;
  std::size_t depth = 0;
  std::optional<LuaReadStop> stop;
  // When set, a table laid out one entry a line with at least `split_from` entry lines is
  // read in parts on a few threads (see parse_saved_variable_table).
  const std::vector<LuaLine>* lines = nullptr;
  std::size_t split_from = 0;
  // Where the values read are kept: the document's arena, else one of the state's own, so
  // that values read through a bare state live as long as the state.
  LuaArena* arena = nullptr;
  std::shared_ptr<LuaArena> own_arena;
  // The entries of the tables being read, the innermost table's last.
  std::vector<LuaTable::value_type> pending;

  LuaArena& values() {
    if (!arena) {
      if (!own_arena) own_arena = std::make_shared<LuaArena>();
      arena = own_arena.get();
    }
    return *arena;
  }

  std::size_t size() const { return text.size(); }
  bool at_end() const { return pos >= text.size(); }
};

// The table assigned to the global `name` (an empty document when there is none): the first
// occurrence of `name` in the text, the first "=" after it, and one value read from there.
// `stop`, when given, receives where the reader first stopped short.
// A large table written the game's way (each entry on a line of its own, indented by tabs)
// is read in parts side by side: it is split at lines that look like the start of one of
// its entries, each part is read on its own thread, and the parts are kept only when each
// one ended exactly where the next began and none met anything unusual (a stop, a list
// item); otherwise the table is read again on one thread. The tree is the same either way.
// `split_from` is the fewest entry lines a table needs for that; 0 reads on one thread.
inline constexpr std::size_t kLuaSplitFrom = 4096;
LuaDocument parse_saved_variable_table(std::string_view text, std::string_view name,
                                       std::optional<LuaReadStop>* stop = nullptr,
                                       std::size_t split_from = kLuaSplitFrom);

std::optional<LuaValue> lua_read_value(LuaReaderState& state);
void lua_skip_space(LuaReaderState& state);
std::optional<std::string> lua_read_identifier(LuaReaderState& state);
std::optional<double> lua_read_number(LuaReaderState& state);
std::optional<LuaString> lua_read_string(LuaReaderState& state);

// The existing `WTF/Account` folders of the client, each real folder once, in the order
// of the candidates: under `path`, two levels above `addonsPath`, and beside `path` when
// `path` ends in a folder named "Interface".
std::vector<std::filesystem::path> wtf_account_dirs(const WowClient& client);
void collect_existing_path(std::unordered_set<std::string>& seen, std::vector<std::filesystem::path>& list,
                           const std::filesystem::path& candidate);

// Lookups the readers of the companion's table share.
const LuaValue* lua_field(const LuaTable& table, std::string_view key);
const LuaTable* lua_table_field(const LuaTable& table, std::string_view key);
const LuaString* lua_string_field(const LuaTable& table, std::string_view key);
const double* lua_number_field(const LuaTable& table, std::string_view key);

}  // namespace corvanthe
