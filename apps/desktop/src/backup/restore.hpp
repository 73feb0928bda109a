#pragma once
// Putting a snapshot back: the archive is unpacked beside WTF into a staging folder, every
// entry's path checked, and only then swapped in for the live folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/folder_swap.hpp"
#include "common/result.hpp"
#include "records/client.hpp"
#include "store/store.hpp"

struct zip;

namespace corvanthe {

inline constexpr std::string_view kCloseGameBeforeRestore = "Close World of Warcraft before restoring a WTF backup.";
inline constexpr std::string_view kRestoreUnfinished = "Could not finish restoring the WTF backup.";
inline constexpr std::string_view kUnsafeBackupPath = "Unsafe path in backup archive";

// Most bytes one restore writes; a larger archive is refused before WTF is touched.
inline constexpr std::uint64_t kRestoreByteCap = 8ull << 30;


// Unpacks every entry of the archive (`archive`, opened over `bytes`) below `target` (an
// existing, fresh folder); an entry that holds more bytes than it declares fails as a
// corrupt archive. Only folders and regular files are made; a large archive is written by
// several threads, and every file is flushed once all are written (`files::TreeFlush`): on
// success every file is on disk. Answers the folders made below `target`, deepest
// first, for the caller to flush.
// `names` are the entries' raw names as the central directory stores them, index by index.
Result<std::vector<fs::path>> extract_backup_archive(std::string_view bytes, ::zip* archive,
                                                     const std::vector<std::string>& names, const fs::path& target,
                                                     std::uint64_t byte_cap = kRestoreByteCap);

Status restore_wtf_from_zip(const fs::path& backups_folder, const WowClient& client, std::string_view backup_id,
                            std::uint64_t byte_cap = kRestoreByteCap);
Status restore_local_wtf_backup(const Store& store, const WowClient& client, std::string_view backup_id);

}  // namespace corvanthe
