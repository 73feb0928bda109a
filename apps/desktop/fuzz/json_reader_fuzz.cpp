// Feeds arbitrary bytes to the JSON text reader: as the settings, as the tracked state
// and as any JSON value. Nothing may crash, and whatever reads must come back unchanged
// from its own pretty and compact text and from the parsed-value route.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/record.hpp"
#include "store/config.hpp"
#include "store/state.hpp"

namespace {

using namespace corvanthe;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

template <class T>
bool check(std::string_view text) {
  auto first = json::from_text<T>(text);
  if (!first) {
    if (first.error().empty()) broken("a refusal without a message", text);
    return false;
  }
  const std::string compact = json::to_compact(*first);

  for (const std::string& again : {json::to_pretty(*first), compact}) {
    auto second = json::from_text<T>(again);
    if (!second) broken("the writer's text does not read back", second.error() + "\n" + again);
    if (json::to_compact(*second) != compact) broken("a round trip changed the record", again);
  }

  if constexpr (!std::is_same_v<T, Json>) {
    // What reads from text reads the same from the parsed value.
    auto parsed = json::parse(text);
    if (!parsed) broken("a record read from text that is not JSON", parsed.error());
    auto by_value = json::from_value<T>(*parsed);
    if (!by_value) broken("the value route refused what the text route read", by_value.error());
    if (json::to_compact(*by_value) != compact) broken("the two routes read different records", compact);
    if (json::to_compact(json::to_value(*first)) != compact) broken("the value writer differs from the text writer", compact);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool any = check<Json>(text);
  const bool config = check<AppConfig>(text);
  const bool state = check<PersistedState>(text);
  if ((config || state) && !any) broken("a record read from text that json::parse refuses", text);
  return 0;
}
