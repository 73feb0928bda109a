#pragma once
// Guide backups: every guide character with its settings, progress, notes and undo history
// in the layout of the public leveling-guide site's progress backups.
#include <optional>
#include <string>
#include <string_view>

#include "guide/guide_commands.hpp"

namespace corvanthe {

// The backup text of guide_progress.json as it stands (no lock), keys in byte order.
Result<std::string> guide_export_backup(const Store& store);

// Adds every named character of the backup as a new character of the client. `guide_host`
// names the site in the refusal of a document that is no backup ("{host}/guide").
GuideAnswer guide_import_backup(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                const std::string& raw_json, std::string_view guide_host);

}  // namespace corvanthe
