#include "discovery/launch.hpp"

#include <algorithm>

#include "common/format.hpp"
#include "common/text.hpp"
#include "discovery/build_info.hpp"
#include "process/process.hpp"

namespace corvanthe {

namespace {

constexpr std::string_view kForeverCode = "wow_forever";

bool is_plain_code(std::string_view code) {
  // `all_of` is true for an empty range, so emptiness needs its own test.
  return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The first product of the `.build.info` beside the install whose name holds "forever".
std::string forever_product_code(const WowClient& client) {
  auto parent = parent_folder(client.path);
  if (!parent) return std::string(kForeverCode);
  auto rows = read_build_info(*parent, /*need_version=*/false);
  if (!rows) return std::string(kForeverCode);
  for (const auto& row : *rows) {
    if (!row.has_product) continue;
    // Lower-cased only for the search; the code returned keeps its own case.
    if (ascii_lower(row.product).find("forever") == std::string::npos) continue;
    // The first match ends the search even when its code is refused: "wow forever" holds a space
    // and gives "wow_forever", whatever rows follow.
    return is_plain_code(row.product) ? row.product : std::string(kForeverCode);
  }
  return std::string(kForeverCode);
}

}  // namespace

std::string battlenet_product_code(const WowClient& client) {
  // Tested before the edition, so these folders get their own code whatever `client.flavor` says.
  const std::string folder = ascii_lower(client.flavor_dir);
  if (folder == "_classic_beta_") return "wow_classic_beta";
  if (folder == "_classic_era_ptr_") return "wow_classic_era_ptr";
  switch (client.flavor) {
    case Flavor::Retail:
      return "WoW";
    case Flavor::Classic:
      return "WoWC";
    case Flavor::ClassicEra:
      return "wow_classic_era";
    case Flavor::ClassicAnniversary:
      return "wow_anniversary";
    case Flavor::Forever:
      return forever_product_code(client);
    case Flavor::RetailPtr:
      return "wowt";
    case Flavor::RetailBeta:
      return "wow_beta";
    case Flavor::ClassicPtr:
      return "wow_classic_ptr";
    case Flavor::Unknown:
      return "WoW";
  }
  return "WoW";
}

Result<std::string> launch_wow_client(const WowClient& client) {
  const std::string uri = format("battlenet://{}", battlenet_product_code(client));
  if (auto started = spawn_detached({"xdg-open", uri}); !started) {
    return fail(format("Failed launching Battle.net URI: {}", started.error()));
  }
  return format("Opening Battle.net for {}...", client.name);
}

}  // namespace corvanthe
