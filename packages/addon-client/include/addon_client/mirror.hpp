#pragma once
// Where the mirror is, the one search it answers, and how its reply is read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addon_client/records.hpp"

namespace addon_client {

inline constexpr std::string_view kMirrorUrlVariable = "CORVANTHE_CF_MIRROR_URL";
inline constexpr std::string_view kMirrorPath = "/api/v1/cf";
inline constexpr std::uint64_t kMirrorPageSize = 50;
inline constexpr std::chrono::milliseconds kMirrorTimeLimit{2500};

// CORVANTHE_CF_MIRROR_URL (read on every call), trimmed and without trailing "/", when
// something is left; else the web service's origin followed by /api/v1/cf. Never ends in "/".
std::string mirror_base_url(std::string_view service_origin);
std::string mirror_base_url(std::string_view service_origin, const std::optional<std::string>& variable);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex); a space is never "+".
std::string percent_encode(std::string_view text);

std::string build_mod_search_url(std::string_view base, std::string_view search_filter,
                                 std::string_view flavor_text, std::uint64_t index, std::uint64_t page_size);

// The mirror's name for a game edition, given by its snake_case name; none for "unknown"
// (and anything else it does not know).
std::optional<std::string> mirror_flavor_text(std::string_view flavor);

// The lower-cased text after "curseforge.com/wow/addons/" up to "/", "?" or "#", trimmed;
// none without the marker or when nothing is left. Its characters are not checked.
std::optional<std::string> slug_from_curseforge_url(std::string_view link);

// The records of a search reply's `data` array; an element that does not read is skipped,
// anything else wrong gives none at all.
std::vector<CfCompatMod> read_mod_search_reply(std::string_view body);

// One HTTP exchange as the caller's client performs it: GET `url` with "Accept:
// application/json", ended after `time_limit` in all. None when no reply arrived in time.
struct MirrorRequest {
  std::string url;
  std::chrono::milliseconds time_limit;
};
struct MirrorReply {
  long status = 0;
  std::string body;
};
using MirrorExchange = std::function<std::optional<MirrorReply>(const MirrorRequest&)>;

// Page `page` (50 a page) of the mirror's popularity search; every failure gives the empty
// list.
std::vector<CfCompatMod> search_mods(const MirrorExchange& exchange, std::string_view base, std::string_view query,
                                     const std::optional<std::string>& flavor_text, std::uint32_t page);

}  // namespace addon_client
