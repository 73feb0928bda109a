#pragma once
// "refresh_leveling_guide": downloads the built-in guide from the guide host, keeps it as
// the guide cache and makes it the runtime's dataset.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "records/client.hpp"
#include "guide/records.hpp"

namespace corvanthe {

inline constexpr std::uint64_t kMaxGuideDownloadBytes = std::uint64_t{64} << 20;
inline constexpr std::chrono::seconds kGuideDownloadTimeout{120};

// The standard reason phrase of an HTTP status, or "<unknown status code>".
std::string_view standard_status_phrase(long status);

// The guide host as messages name it: the `guide` endpoint without its scheme.
std::string guide_host_name(std::string_view endpoint);

Result<GuideDataset> refresh_leveling_guide(CallContext& call, const std::optional<WowClient>& client);

}  // namespace corvanthe
