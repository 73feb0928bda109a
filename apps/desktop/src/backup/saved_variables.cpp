#include "backup/saved_variables.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/unicode.hpp"
#include "backup/snapshots.hpp"
#include "common/files.hpp"
#include "common/folder_swap.hpp"
#include "common/folder_walk.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace corvanthe {

namespace {

bool has_lua_ending(std::string_view lowered) { return lowered.ends_with(".lua") || lowered.ends_with(".lua.bak"); }

std::string scope_of(const fs::path& relative) {
  std::vector<std::string> parts;
  for (const auto& part : relative) parts.push_back(lossy_utf8(part.string()));
  if (parts.size() >= 5) return format("{} / {}", parts[1], parts[2]);
  if (!parts.empty()) return format("Account ({})", parts[0]);
  return "Account";
}

// Whether `inner` lies at or below `outer`, component by component.
bool starts_with_path(const fs::path& inner, const fs::path& outer) {
  auto a = inner.begin();
  for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
    if (a == inner.end() || *a != *b) return false;
  }
  return true;
}

}  // namespace

std::string saved_variables_addon_name(std::string_view name) {
  for (const std::string_view suffix : {".bak", ".BAK", ".lua", ".LUA"}) {
    while (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::vector<SavedVariablesFile> list_saved_variables_files(const WowClient& client) {
  files::recover_client_folders(client.path, client.addons_path);
  const fs::path root = fs::path(client.path) / "WTF" / "Account";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return {};
  std::vector<SavedVariablesFile> rows;
  // An entry that cannot be read is skipped and the walk goes on; folders at the deepest
  // level are not entered.
  files::WalkOptions options;
  options.on_error = files::OnWalkError::Skip;
  options.max_depth = kSavedVariablesDepth;
  (void)files::walk_folder(root, options, [&](const files::WalkEntry& entry) -> Status {
    if (entry.kind != files::EntryKind::File) return {};
    const fs::path& path = entry.path;
    const std::string parent = path.parent_path().filename().string();
    if (!is_valid_utf8(parent) || !iequals_ascii(parent, "SavedVariables")) return {};
    const std::string file_name = lossy_utf8(path.filename().string());
    if (!has_lua_ending(ascii_lower(file_name))) return {};
    SavedVariablesFile row;
    row.file_name = file_name;
    row.addon_name = saved_variables_addon_name(file_name);
    row.path = lossy_utf8(path.string());
    row.scope = scope_of(path.lexically_relative(root));
    struct stat info {};
    row.size_bytes = ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    row.is_bloated = row.size_bytes >= kBloatedSavedVariablesBytes;
    rows.push_back(std::move(row));
    return {};
  });
  std::stable_sort(rows.begin(), rows.end(), [](const SavedVariablesFile& a, const SavedVariablesFile& b) {
    if (a.size_bytes != b.size_bytes) return a.size_bytes > b.size_bytes;
    return unicode_lower(a.addon_name) < unicode_lower(b.addon_name);
  });
  return rows;
}

Status reset_saved_variables_file(const Store& store, const WowClient& client, std::string_view file_path,
                                  bool backup_first) {
  std::error_code ec;
  const fs::path wtf = fs::canonical(fs::path(client.path) / "WTF", ec);
  if (ec) return fail(std::string("WTF folder does not exist for this client"));
  if (file_path.empty() || file_path.find('\0') != std::string_view::npos) {
    return fail(std::string("SavedVariables file not found"));
  }
  const fs::path file = fs::canonical(fs::path(std::string(file_path)), ec);
  if (ec) return fail(std::string("SavedVariables file not found"));
  if (!starts_with_path(file, wtf) || !fs::is_regular_file(file, ec)) {
    return fail(std::string("Refusing to remove file outside this client's WTF directory"));
  }
  const std::string last = file.filename().string();
  const std::string lowered = is_valid_utf8(last) ? ascii_lower(last) : std::string();
  if (!has_lua_ending(lowered)) return fail(std::string("Only .lua / .lua.bak SavedVariables files can be reset"));
  // The snapshot and the deletion with no restore of this client between them.
  auto folder = backups_dir(store);
  if (!folder) return fail(std::move(folder.error()));
  auto client_lock = lock_client_wtf(*folder, client);
  if (!client_lock) return fail(std::move(client_lock.error()));
  files::recover_client_folders(client.path, client.addons_path);
  if (backup_first) {
    // Nothing is deleted without the snapshot that was asked for.
    auto snapshot = create_local_wtf_backup_locked(store, client, std::string(kSavedVariablesResetLabel));
    if (!snapshot) return fail(std::move(snapshot.error()));
  }
  files::before_step("unlink");
  if (!fs::remove(file, ec) || ec) {
    return fail(std::string("Could not reset that SavedVariables file — close World of Warcraft first."));
  }
  if (lowered.ends_with(".lua")) {
    fs::path sibling = file;
    sibling += ".bak";
    if (fs::is_regular_file(sibling, ec)) fs::remove(sibling, ec);
  }
  // Both names stay gone after a power cut: they share the folder, flushed once.
  (void)files::sync_folder(file.parent_path());
  return {};
}

}  // namespace corvanthe
