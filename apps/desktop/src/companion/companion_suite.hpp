#pragma once
// The companion add-on suite carried inside the program: its files in install order
// (generated from apps/desktop/companion/ at build time), and the six folders it fills.
#include <array>
#include <span>
#include <string_view>

namespace corvanthe {

struct CompanionSuiteFile {
  std::string_view folder;
  std::string_view file;
  std::string_view text;
  bool toc = false;
};

std::span<const CompanionSuiteFile> companion_suite_files();

inline constexpr std::array<std::string_view, 6> kCompanionSuiteFolders = {
    "CorvantheCompanion",       "CorvantheCompanion_Cooldowns", "CorvantheCompanion_Guide",
    "CorvantheCompanion_Codex", "CorvantheCompanion_Armory",    "CorvantheCompanion_LootCouncil"};

inline std::span<const std::string_view> companion_suite_folders() { return kCompanionSuiteFolders; }

// The guide module's folder and the two files the program generates into it.
inline constexpr std::string_view kCompanionGuideFolder = "CorvantheCompanion_Guide";
inline constexpr std::string_view kCompanionGuideToc = "CorvantheCompanion_Guide.toc";
inline constexpr std::string_view kGuideDataLuaFile = "CorvantheGuideData.lua";
inline constexpr std::string_view kGuideSyncLuaFile = "CorvantheGuideSync.lua";

}  // namespace corvanthe
