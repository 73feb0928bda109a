#include "app/commands.hpp"

#include <filesystem>
#include <system_error>

#include "app/app_state.hpp"
#include "app/deeplink.hpp"
#include "app/game_running.hpp"
#include "app/market_catalog.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "process/process.hpp"
#include "store/config.hpp"
#include "store/keys.hpp"

namespace corvanthe {

std::string uninstall_instructions(const EnvLookup& env) {
  if (auto appimage = env("APPIMAGE")) {
    return format("Corvanthe is running as a portable AppImage. Close the app and delete: {}", *appimage);
  }
  return "Installed as a system package. Run `sudo apt remove corvanthe` to uninstall.";
}

Status reveal_in_file_manager(const std::string& path) {
  namespace fs = std::filesystem;
  // The real location: absolute, without `.`, `..` or symbolic links, and existing. Text
  // with a NUL names no file (the system would read it only up to the NUL).
  auto resolved = paths::checked_absolute(path);
  std::error_code error;
  if (!resolved || !fs::exists(*resolved, error)) return fail("File or folder no longer exists");
  const fs::path& real = *resolved;
  const fs::path target = real.has_relative_path() ? real.parent_path() : real;
  if (auto started = spawn_detached({"xdg-open", target.string()}); !started) {
    return fail(format("Failed to open file manager: {}", started.error()));
  }
  return {};
}

std::vector<MarketListItem> market_catalog_items() {
  std::vector<MarketListItem> items;
  items.reserve(market_catalog::items().size());
  for (const auto& item : market_catalog::items()) {
    items.push_back({item.item_id, std::string(item.name), std::string(item.category)});
  }
  return items;
}

namespace {

// Each group below adds the rows of one part of the program, in the order of the command
// surface (app/command_list.hpp). A body decodes its arguments in the listed order and
// returns at the first refusal; `state` and `app` come from the call context.

template <class T>
CommandAnswer answer(T value) {
  return to_answer(Result<T>(std::move(value)));
}

void add_shell_commands(CommandTable& table, AuthCompletion complete_sign_in) {
  // "parse_deeplink_url", "handle_auth_deeplink_url"
  add_deeplink_commands(table, std::move(complete_sign_in));

  table.add("launch_uninstaller", CommandMode::Sync,
            [](CallContext&, const Args&) { return answer(uninstall_instructions()); });

  table.add("reveal_in_file_manager", CommandMode::Sync, [](CallContext&, const Args& args) -> CommandAnswer {
    auto path = args.required<std::string>("path");
    if (!path) return fail(std::move(path.error()));
    return to_answer(reveal_in_file_manager(*path));
  });

  table.add("get_market_catalog", CommandMode::Sync,
            [](CallContext&, const Args&) { return answer(market_catalog_items()); });
}

void add_config_commands(CommandTable& table) {
  table.add("get_config", CommandMode::Sync,
            [](CallContext& call, const Args&) -> CommandAnswer { return get_config(call.state.store); });

  table.add("save_config", CommandMode::Sync, [](CallContext& call, const Args& args) -> CommandAnswer {
    auto config = args.required<AppConfig>("config");
    if (!config) return fail(std::move(config.error()));
    return to_answer(save_config(call.state.store, std::move(*config)));
  });

  table.add("get_api_key_status", CommandMode::Sync,
            [](CallContext& call, const Args&) { return answer(api_key_status(call.state.store)); });

  table.add("is_wow_running", CommandMode::Sync,
            [](CallContext&, const Args&) { return answer(wow_process_running()); });
}

}  // namespace

void register_commands(CommandTable& table, AuthCompletion complete_sign_in) {
  add_shell_commands(table, std::move(complete_sign_in));
  add_config_commands(table);
  // Add-on inventory, sources and installation, account and packs, WTF backups, guide,
  // companion, Codex, market, combat logs and Warcraft Logs add their groups here.
}

CommandTable make_command_table(CommandTable::Spawner spawn, AuthCompletion complete_sign_in) {
  CommandTable table(std::move(spawn));
  register_commands(table, std::move(complete_sign_in));
  return table;
}

}  // namespace corvanthe
