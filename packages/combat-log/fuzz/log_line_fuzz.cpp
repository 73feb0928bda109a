// Fuzzes whole lines: the input is a log (any bytes), analysed and queried as the preview and
// the event query do, on the calling thread; neither may fail in any way but the analysis's
// one message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "combat_log/analysis.hpp"
#include "combat_log/query.hpp"
#include "records/record.hpp"

using namespace corvanthe;
using namespace corvanthe::combat_log;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    auto source = memory_source(text, false);
    auto analysis = analyze_combat_log(*source, AnalysisInput{"forever", "", std::nullopt, 0});
    if (analysis) {
      for (const auto& fight : analysis->fights) (void)json::to_compact(fight);
    } else if (analysis.error() != kNoFightsMessage) {
      std::abort();
    }
  }
  {
    auto source = memory_source(text, false);
    EventQuery query;
    query.limit = 5;
    query.text = size > 0 && data[0] % 2 ? "a" : "";
    auto page = query_log_events(*source, query);
    if (page.events.size() > 5) std::abort();
    (void)json::to_compact(page);
  }
  return 0;
}
