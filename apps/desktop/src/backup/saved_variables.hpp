#pragma once
// The saved-variables files under a client's WTF/Account tree: listed with their size,
// add-on and account or character, and deleted one at a time on request.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/client.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

inline constexpr std::uint64_t kBloatedSavedVariablesBytes = 5ull * 1024 * 1024;
inline constexpr int kSavedVariablesDepth = 5;
inline constexpr std::string_view kSavedVariablesResetLabel = "pre-sv-reset";

struct SavedVariablesFile {
  std::string addon_name;
  std::string file_name;
  std::string path;
  std::string scope;
  std::uint64_t size_bytes = 0;
  bool is_bloated = false;

  static constexpr std::string_view record_name = "SavedVariablesFile";
  static constexpr auto record_fields() {
    using namespace json;
    using S = SavedVariablesFile;
    return std::make_tuple(required<&S::addon_name>("addonName"), required<&S::file_name>("fileName"),
                           required<&S::path>("path"), required<&S::scope>("scope"),
                           required<&S::size_bytes>("sizeBytes"), required<&S::is_bloated>("isBloated"));
  }
};

// The file name without its trailing ".bak", ".BAK", ".lua" and ".LUA" runs, in that order.
std::string saved_variables_addon_name(std::string_view file_name);

// Largest first; equal sizes by lower-cased add-on name.
std::vector<SavedVariablesFile> list_saved_variables_files(const WowClient& client);

Status reset_saved_variables_file(const Store& store, const WowClient& client, std::string_view file_path,
                                  bool backup_first);

}  // namespace corvanthe
