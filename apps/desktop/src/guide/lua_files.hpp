#pragma once
// The two Lua files the guide writes for the companion's guide add-on:
// CorvantheGuideData.lua (the active pack compiled for the game) and CorvantheGuideSync.lua
// (each character's route settings, statuses and notes), with the one quoting rule for
// every Lua string they hold.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "common/result.hpp"
#include "companion/companion_suite.hpp"
#include "records/client.hpp"
#include "guide/records.hpp"
#include "store/store.hpp"

namespace corvanthe {


// A double-quoted Lua string: CR dropped, LF as \n, tab as a space, quote and backslash
// escaped, other controls and U+007F-U+009F dropped, everything else as its UTF-8 bytes.
std::string lua_quote(std::string_view text);
void write_lua_string_list(std::string& buffer, const std::vector<std::string>& strings);
void write_audience_lua(std::string& buffer, const GuideAudience& audience);

std::string write_guide_data_lua(const GuideDataset& dataset, std::string_view pack_id);
std::string write_guide_sync_lua(const GuidePersistedState& state);

// The data file's second line for a pack: "-- CorvanthePackMarker: {id}:0.107.5".
std::string guide_pack_marker_line(std::string_view pack_id);

// After a guide change: for a client whose guide add-on is installed, writes the data file
// when there is none and rewrites the sync file from guide_progress.json. Reports nothing.
void guide_sync_companion_files(const GuideRuntime& runtime, const Store& store,
                                const std::optional<WowClient>& client);

// Writes both files into `guide_folder`; a folder that is not there is no failure.
Status guide_write_lua_files(const GuideRuntime& runtime, const std::filesystem::path& guide_folder,
                             const Store& store);

}  // namespace corvanthe
