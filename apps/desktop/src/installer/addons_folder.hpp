#pragma once
// A client's AddOns folder as every command that writes or deletes under it takes it:
// checked once, where the command's arguments are decoded, so that no folder a caller
// merely names can be written into or emptied.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "records/client.hpp"

namespace corvanthe {

inline constexpr std::string_view kNotAnAddonsFolder =
    "That World of Warcraft client does not name an AddOns folder; nothing was changed.";

class AddonsFolder {
 public:
  // Refuses a client whose `id` differs from its `addonsPath` (every discovered client has
  // them equal) or whose folder's last component is not "AddOns" in any letter case.
  static Result<AddonsFolder> check(const WowClient& client);

  // Absolute, with ".", ".." and trailing separators gone and existing links followed: the
  // folder the file work uses and compares against.
  const std::filesystem::path& path() const { return path_; }
  // The client's `addonsPath` in the store's form (trimmed, without trailing separators):
  // what tracked records, rollback snapshots and the install locks are filed under, so that
  // one folder is one key everywhere.
  const std::string& key() const { return key_; }

 private:
  AddonsFolder(std::filesystem::path path, std::string key) : path_(std::move(path)), key_(std::move(key)) {}
  std::filesystem::path path_;
  std::string key_;
};

// A decoded client with its checked AddOns folder.
struct CheckedClient {
  WowClient client;
  AddonsFolder addons;

  static Result<CheckedClient> of(WowClient client);
};

// The command parameter of such a client: `AddonsClient{"client"}` in `bind_command`.
struct AddonsClient {
  using type = CheckedClient;
  std::string_view key;
  Result<CheckedClient> decode(const Args& args) const;
};

}  // namespace corvanthe
