/*
 * Turns a client record into one that carries a checked AddOns folder, or into a refusal. Decoding
 * a command argument leads to `CheckedClient::of`, which runs the folder check before it moves the
 * client into the result, since the check still reads it.
 */
#include "installer/addons_folder.hpp"

#include "common/paths.hpp"
#include "common/text.hpp"
#include "store/state.hpp"

namespace corvanthe {

Result<AddonsFolder> AddonsFolder::check(const WowClient& client) {
  if (client.id != client.addons_path) return fail(std::string(kNotAnAddonsFolder));
  auto path = paths::checked_absolute(client.addons_path);
  if (!path) return fail(std::string(kNotAnAddonsFolder));
  // "/games/AddOns/" has an empty last component, so it is cut back to "/games/AddOns" before the
  // name is compared. The root is its own parent; `has_relative_path` ends the loop there.
  std::filesystem::path folder = *path;
  while (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
  if (!iequals_ascii(folder.filename().string(), "AddOns")) return fail(std::string(kNotAnAddonsFolder));
  return AddonsFolder(std::move(folder), normalize_install_key(client.addons_path));
}

Result<CheckedClient> CheckedClient::of(WowClient client) {
  auto addons = AddonsFolder::check(client);
  if (!addons) return fail(std::move(addons.error()));
  return CheckedClient{std::move(client), std::move(*addons)};
}

Result<CheckedClient> AddonsClient::decode(const Args& args) const {
  auto client = args.required<WowClient>(key);
  if (!client) return fail(std::move(client.error()));
  return CheckedClient::of(std::move(*client));
}

}  // namespace corvanthe
