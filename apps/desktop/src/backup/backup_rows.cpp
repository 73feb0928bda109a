/*
 * Registers the backup commands, binding each name to a lambda that passes the call's store, HTTP
 * client and arguments to the function doing the work. The local snapshot, restore and scan jobs
 * go through `on_blocking_pool`, which turns a throw into a fixed answer; the other rows call
 * their function directly. The Req and Opt entries follow the lambda's parameters in order, so the
 * two lists have to be changed together.
 */
#include "backup/backup_rows.hpp"

#include "store/config.hpp"
#include "backup/cloud.hpp"
#include "backup/machine.hpp"
#include "backup/restore.hpp"
#include "backup/saved_variables.hpp"
#include "backup/snapshots.hpp"
#include "discovery/game_running.hpp"

namespace corvanthe {

namespace {

// Runs `fn` on the blocking pool; work that throws, or that the pool drops, answers
// `unfinished`. The exception is caught on the worker, so none crosses threads.
template <class T, class Fn>
T on_blocking_pool(Runtime& runtime, Fn fn, T unfinished) {
  try {
    auto done = run_blocking(runtime, [fn = std::move(fn)]() mutable -> std::optional<T> {
      try {
        // An ordinary failure that `fn` returns is a filled optional and reaches the caller with
        // its own message; only a throw becomes nullopt and so `unfinished`.
        return fn();
      } catch (...) {
        return std::nullopt;
      }
    });
    return done ? std::move(*done) : std::move(unfinished);
  } catch (...) {  // dropped unrun: a broken promise
    return unfinished;
  }
}

}  // namespace

void add_backup_rows(CommandTable& table) {
  table.add("create_wtf_backup", CommandMode::Async,
            bind_command(
                [](CallContext& call, WowClient client, std::optional<std::string> label) {
                  // The job captures copies of the store, client and label, so it holds no
                  // reference into the call.
                  const Store store = call.store;
                  auto row = on_blocking_pool<Result<WtfBackupSummary>>(
                      call.runtime, [store, client, label] { return create_local_wtf_backup(store, client, label); },
                      fail(std::string(kCreateUnfinished)));
                  // A failed upload is dropped: the snapshot stands without a cloud id.
                  if (row && cloud_auto_upload_enabled(store)) {
                    // The upload comes after the snapshot because it reads the archive back from
                    // disk by `row->id`. It records the cloud id in the metadata file itself; the
                    // assignment here brings the row already in hand up to date.
                    if (auto uploaded = upload_local_wtf_backup(*call.http, store, client, row->id)) {
                      row->cloud_id = uploaded->id;
                    }
                  }
                  return row;
                },
                Req<WowClient>{"client"}, Opt<std::string>{"label"}));

  table.add("get_machine_info", CommandMode::Sync,
            bind_command([](CallContext&) { return current_machine_info(); }));

  table.add("list_wtf_backups", CommandMode::Sync,
            bind_command([](CallContext& call,
                            WowClient client) { return list_local_wtf_backups(call.store, client); },
                         Req<WowClient>{"client"}));

  table.add("restore_wtf_backup", CommandMode::Async,
            bind_command(
                [](CallContext& call, WowClient client, std::string backup_id) -> Status {
                  // Asked before the job is queued: with the game running, the snapshot is not
                  // even opened.
                  if (wow_process_running()) return fail(std::string(kCloseGameBeforeRestore));
                  const Store store = call.store;
                  return on_blocking_pool<Status>(
                      call.runtime,
                      [store, client, backup_id] { return restore_local_wtf_backup(store, client, backup_id); },
                      fail(std::string(kRestoreUnfinished)));
                },
                Req<WowClient>{"client"}, Req<std::string>{"backupId"}));

  table.add("delete_wtf_backup", CommandMode::Sync,
            bind_command([](CallContext& call,
                            std::string backup_id) { return delete_local_wtf_backup(call.store, backup_id); },
                         Req<std::string>{"backupId"}));

  table.add("scan_saved_variables", CommandMode::Async,
            bind_command(
                [](CallContext& call, WowClient client) {
                  // The fallback is an empty list, so a scan that throws answers like a client
                  // without files.
                  return on_blocking_pool<std::vector<SavedVariablesFile>>(
                      call.runtime, [client] { return list_saved_variables_files(client); }, {});
                },
                Req<WowClient>{"client"}));

  // `backupFirst` is required, so the caller has to choose; there is no default here.
  table.add("reset_saved_variable", CommandMode::Sync,
            bind_command(
                [](CallContext& call, WowClient client, std::string file_path, bool backup_first) {
                  return reset_saved_variables_file(call.store, client, file_path, backup_first);
                },
                Req<WowClient>{"client"}, Req<std::string>{"filePath"}, Req<bool>{"backupFirst"}));

  table.add("list_cloud_wtf_backups", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::optional<std::string> flavor) {
                  // A missing flavor is passed on as nullopt and leaves the listing unfiltered,
                  // the one kind that may also clear outdated cloud ids.
                  return list_cloud_wtf_backups(*call.http, call.store, flavor);
                },
                Opt<std::string>{"flavor"}));

  table.add("upload_wtf_backup_to_cloud", CommandMode::Async,
            bind_command(
                [](CallContext& call, WowClient client, std::string backup_id) {
                  // The same upload as after "create_wtf_backup", but here its failure is returned
                  // to the caller instead of dropped.
                  return upload_local_wtf_backup(*call.http, call.store, client, backup_id);
                },
                Req<WowClient>{"client"}, Req<std::string>{"backupId"}));

  table.add("restore_cloud_wtf_backup", CommandMode::Async,
            bind_command(
                [](CallContext& call, WowClient client, CloudWtfBackupSummary cloud_backup,
                   std::optional<bool> restore_now) {
                  // The game check goes in as a function because it is needed only when the
                  // download is also restored; a missing `restoreNow` counts as true there.
                  return restore_cloud_wtf_backup(*call.http, call.store, client, cloud_backup,
                                                  restore_now, [] { return wow_process_running(); });
                },
                Req<WowClient>{"client"}, Req<CloudWtfBackupSummary>{"cloudBackup"}, Opt<bool>{"restoreNow"}));

  table.add("delete_cloud_wtf_backup", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::string cloud_backup_id) {
                  // Removes the server's copy and the recorded cloud id; the local archive stays.
                  return delete_cloud_wtf_backup(*call.http, call.store, cloud_backup_id);
                },
                Req<std::string>{"cloudBackupId"}));
}

}  // namespace corvanthe
