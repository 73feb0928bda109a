#include "backup/recovery.hpp"

#include "backup/snapshots.hpp"
#include "common/folder_swap.hpp"
#include "discovery/clients.hpp"
#include "store/config.hpp"

namespace corvanthe {

void recover_at_start(const Store& store) {
  const fs::path data = data_dir(store);
  files::recover_writer_temporaries(data);
  files::recover_writer_temporaries(data / "rollback");
  for (const auto& client : discover_clients(load_config(store).custom_paths)) {
    files::recover_client_folders(client.path, client.addons_path);
  }
  // The snapshots' own temporaries go with the next snapshot of their client, under its lock.
  files::recover_writer_temporaries(data / "backups");
}

}  // namespace corvanthe
