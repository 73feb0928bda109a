#pragma once
// The commands that change guide characters and their progress. Each validates, changes
// guide_progress.json under the progress lock, rewrites the companion's sync file and
// answers the rebuilt guide state.
#include <optional>
#include <string>

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "common/result.hpp"
#include "records/client.hpp"
#include "guide/records.hpp"
#include "store/store.hpp"

namespace corvanthe {

inline constexpr std::size_t kGuideNameLimit = 48;
inline constexpr std::size_t kGuideNoteLimit = 500;

using GuideAnswer = Result<GuideStateResponse>;
using OptClient = std::optional<WowClient>;

GuideAnswer guide_set_step_status(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                  const std::string& character_id, const std::string& step_id,
                                  const std::optional<std::string>& status);
GuideAnswer guide_set_active_step(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                  const std::string& character_id, const std::string& step_id);
GuideAnswer guide_set_step_note(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                const std::string& character_id, const std::string& step_id, const std::string& note);
GuideAnswer guide_undo(GuideRuntime& runtime, const Store& store, const OptClient& client,
                       const std::string& character_id);
GuideAnswer guide_redo(GuideRuntime& runtime, const Store& store, const OptClient& client,
                       const std::string& character_id);

GuideAnswer guide_add_character(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                const std::string& name);
GuideAnswer guide_rename_character(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                   const std::string& character_id, const std::string& name);
GuideAnswer guide_select_character(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                   const std::string& character_id);
GuideAnswer guide_delete_character(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                   const std::string& character_id);
GuideAnswer guide_update_route_settings(GuideRuntime& runtime, const Store& store, const OptClient& client,
                                        const std::string& character_id, GuideRouteSettings settings);

// Removes every character with that id; true when one went.
bool drop_character_by_id(std::vector<GuideCharacterRecord>& characters, const std::string& id);

GuideCharacterRecord* find_guide_character(GuidePersistedState& state, const std::string& id);

// One change of guide_progress.json under the progress lock: `change` answers whether to
// save (or an error); then, after release, the companion's sync file as `sync` says and the guide state.
enum class GuideSync { Always, WhenSaved, Never };
template <class Change>
GuideAnswer guide_change(GuideRuntime& runtime, const Store& store, const OptClient& client, GuideSync sync,
                         Change&& change);

}  // namespace corvanthe

#include "guide/guide_commands_impl.hpp"
