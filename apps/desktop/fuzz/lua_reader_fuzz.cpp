// Feeds arbitrary bytes to the saved-variables reader, as a whole file and from every
// position the value reader can start at. Nothing may crash or hang, and a table that reads
// must read the same again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lua/saved_variables.hpp"

namespace {

using namespace corvanthe;

bool same(const LuaValue& a, const LuaValue& b);

bool same_table(const LuaTable& a, const LuaTable& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    auto found = b.find(key);
    if (found == b.end() || !same(value, found->second)) return false;
  }
  return true;
}

bool same(const LuaValue& a, const LuaValue& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const LuaTable* t = a.table()) return same_table(*t, *b.table());
  if (const LuaString* s = a.string()) return *s == *b.string();
  if (const double* n = a.number()) return *n == *b.number() || (*n != *n && *b.number() != *b.number());
  return *a.boolean() == *b.boolean();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = parse_saved_variable_table(text, "CorvantheCompanionDB");
  auto again = parse_saved_variable_table(text, "CorvantheCompanionDB");
  if (first.has_value() != again.has_value() || (first && !same_table(*first, *again))) {
    std::fprintf(stderr, "invariant broken: two reads of one text differ\n");
    std::abort();
  }
  LuaReaderState state{text};
  while (!state.at_end()) {
    std::size_t before = state.pos;
    (void)lua_read_value(state);
    if (state.pos > text.size()) std::abort();
    if (state.pos == before) ++state.pos;
  }
  return 0;
}
