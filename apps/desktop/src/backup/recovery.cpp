#include "backup/recovery.hpp"

#include "backup/snapshots.hpp"
#include "combat_logs/local_logs.hpp"
#include "common/folder_swap.hpp"
#include "discovery/clients.hpp"
#include "guide/packs.hpp"
#include "store/config.hpp"

namespace corvanthe {

void recover_at_start(const Store& store) {
  const fs::path data = data_dir(store);
  files::recover_writer_temporaries(data);
  files::recover_writer_temporaries(data / "rollback");
  files::recover_writer_temporaries(leveling_packs_dir(store));
  for (const auto& client : discover_clients(load_config(store).custom_paths)) {
    files::recover_client_folders(client.path, client.addons_path);
    files::recover_held_files(client_archive_dir(client));
  }
  // A log upload that was not to be archived compresses the log there.
  std::error_code no_temp;
  const fs::path temp = fs::temp_directory_path(no_temp);
  if (!no_temp) files::recover_held_files(temp);
  // The snapshots' own temporaries go with the next snapshot of their client, under its lock.
  files::recover_writer_temporaries(data / "backups");
}

}  // namespace corvanthe
