/*
 * Carries out the combat log commands: previewing a log, querying its events, uploading it, and
 * registering these and the disk commands in the command table. Preview, query and upload check
 * the path first and then do the heavy reading in run_blocking, whose answer holds two results,
 * one for the task and one for the work. An upload compresses a text log to a temporary file,
 * sends that file, and links the same file into the archive once the server has accepted it. The
 * original log is removed last, and only if it has not changed since its stamp was taken.
 */
#include "combat_logs/log_commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "account/account.hpp"
#include "store/config.hpp"
#include "combat_log/analysis.hpp"
#include "combat_log/compress.hpp"
#include "combat_log/line.hpp"
#include "combat_log/query.hpp"
#include "combat_log/source.hpp"
#include "combat_logs/local_logs.hpp"
#include "combat_logs/logs_server.hpp"
#include "commands/command_table.hpp"
#include "common/clock.hpp"
#include "common/folder_swap.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "runtime/runtime.hpp"
#include "store/config.hpp"

namespace corvanthe {

namespace {

constexpr std::chrono::milliseconds kUploadConnectTimeout{15000};
constexpr std::chrono::seconds kUploadStallLimit{60};

// Goes by the name alone, in any letter case; the content is not looked at.
bool ends_with_gz(const fs::path& path) {
  std::string lower = path.string();
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.ends_with(".gz");
}

std::string flavor_key(const WowClient& client) { return std::string(json::enum_text(client.flavor)); }

// Makes a blank value the same as an absent one: "  " gives none and " Raid " gives "Raid".
std::optional<std::string> trimmed_value(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view text = combat_log::trim(*value);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

// One per core this process may run on, less the one the ordered pass keeps busy. A plain
// file is read by the workers themselves; a compressed one adds a reader, which the workers
// mostly wait on.
unsigned combat_log_workers() {
  const unsigned cores = combat_log::usable_cpus();
  // Eight usable processors give 7 workers and three give 2; with two or one the answer is 1, so
  // it is never 0.
  return cores > 2 ? cores - 1 : 1;
}

Result<CombatLogPreview> preview_local_combat_log(Runtime& runtime, const WowClient& client,
                                                  const std::string& log_path, const std::optional<std::string>& title) {
  auto log = contained_log(client, log_path, "Combat log file not found: ");
  if (!log) return fail(log.error());
  struct stat info {};
  // A failed stat leaves the size at 0 and the preview goes on, as the size is only reported and
  // not needed for the analysis.
  const std::uint64_t size = ::stat(log->c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  const std::string flavor = flavor_key(client);
  const fs::path path = *log;
  // The outer result fails when the task itself does, the inner one when the log cannot be opened
  // or analysed. Failures inside the task are wrapped by hand so that they land in the inner
  // result and keep their own message.
  auto job = run_blocking(runtime, [path, flavor, title]() -> Result<Result<combat_log::CombatLogAnalysis>> {
    auto source = combat_log::open_log_file(path, ends_with_gz(path));
    if (!source) return Result<combat_log::CombatLogAnalysis>(fail(format("Failed opening combat log: {}", source.error())));
    combat_log::AnalysisInput input{flavor, "", title, combat_log_workers()};
    return combat_log::analyze_combat_log(**source, input);
  });
  if (!job) return fail(format("Local combat log preview task failed: {}", job.error()));
  if (!*job) return fail(job->error());
  combat_log::CombatLogAnalysis& analysis = **job;

  const auto now = static_cast<std::int64_t>(unix_now());
  CombatLogPreview preview;
  preview.source_path = log_path;
  CombatLogOverview& o = preview.overview;
  o.code = "LOCAL";
  o.title = analysis.title;
  o.zone_name = analysis.zone_name;
  o.flavor = analysis.flavor;
  o.realm = analysis.realm;
  o.author_name = "Local Preview";
  // A log that yields no start time is shown as starting now.
  o.started_at = analysis.started_at > 0 ? analysis.started_at : now;
  o.duration_ms = analysis.duration_ms;
  o.boss_kills = analysis.boss_kills;
  o.wipes = analysis.wipes;
  o.has_raw_log = true;
  // This is the file's size on disk, so for a plain text log it is the uncompressed size.
  o.raw_gz_bytes = size;
  o.created_at = now;
  o.participants = std::move(analysis.participants);
  // The summaries are copied into the overview before the fights are moved out on the next line;
  // the other way round, this loop would run over a moved-from list.
  for (const auto& fight : analysis.fights) o.fights.push_back(fight.summary);
  preview.fights = std::move(analysis.fights);
  return preview;
}

Result<combat_log::RawEventPage> query_local_combat_log_events(Runtime& runtime, const RawEventArguments& args) {
  // The arguments name no client, so the folder names around the file decide whether it may be
  // read. The path that comes back is the resolved one.
  auto log = contained_log_without_client(args.log_path, "Local combat log file not found: ");
  if (!log) return fail(log.error());
  combat_log::EventQuery query;
  query.start_line = args.start_line;
  query.end_line = args.end_line;
  // Absent filters turn into "all" or empty text, and absent paging into the first 150 events. The
  // line bounds stay optional and are passed on as they came.
  query.event_type = args.event_type.value_or("all");
  query.actor = args.actor.value_or("");
  query.text = args.q.value_or("");
  query.offset = args.offset.value_or(0);
  query.limit = args.limit.value_or(150);
  query.workers = combat_log_workers();
  const fs::path path = *log;
  auto job = run_blocking(runtime, [path, query]() -> Result<Result<combat_log::RawEventPage>> {
    auto source = combat_log::open_log_file(path, ends_with_gz(path));
    if (!source) return Result<combat_log::RawEventPage>(fail(format("Failed opening local log: {}", source.error())));
    return combat_log::query_log_events(**source, query);
  });
  if (!job) return fail(format("Local raw events query failed: {}", job.error()));
  if (!*job) return fail(job->error());
  // Moves the page out of both result layers instead of copying its events.
  return std::move(**job);
}

// Flavor is always present and comes first; the other pairs appear only when set. With title "
// Raid ", guild 42 and autoMerge false, the part after the flavor is
// &title=Raid&guildId=42&autoMerge=false.
std::string upload_query_string(const WowClient& client, const UploadArguments& args) {
  std::vector<std::string> pairs;
  pairs.push_back("flavor=" + percent_encode_query_value(flavor_key(client)));
  if (auto title = trimmed_value(args.title)) pairs.push_back("title=" + percent_encode_query_value(*title));
  if (auto visibility = trimmed_value(args.visibility)) {
    pairs.push_back("visibility=" + percent_encode_query_value(*visibility));
  }
  if (args.guild_id) pairs.push_back(format("guildId={}", *args.guild_id));
  if (auto code = trimmed_value(args.report_code)) pairs.push_back("reportCode=" + percent_encode_query_value(*code));
  // An explicit false is sent as such, while an unset value leaves the pair out, so the server can
  // tell the two apart.
  if (args.auto_merge) pairs.push_back(std::string("autoMerge=") + (*args.auto_merge ? "true" : "false"));
  std::string out;
  for (const auto& pair : pairs) {
    if (!out.empty()) out += '&';
    out += pair;
  }
  return out;
}

Result<Json> upload_local_combat_log(Runtime& runtime, const HttpClient& http, const Store& store,
                                     const WowClient& client, const UploadArguments& args) {
  // The sign-in is checked before any file is touched, so a signed-out user gets this message even
  // when the path is wrong.
  const AppConfig config = load_config(store);
  const std::string token = config.auth_session ? std::string(combat_log::trim(config.auth_session->token)) : "";
  if (token.empty()) {
    return fail(
        "Sign in with Battle.net first to upload combat logs. You can still preview or archive logs locally on disk.");
  }
  auto log = contained_log(client, args.log_path, "Combat log file not found: ");
  if (!log) return fail(log.error());
  const fs::path path = *log;
  const fs::path archive_dir = client_archive_dir(client);
  const bool compressed = ends_with_gz(path);
  const bool in_archive = paths::path_is_inside(path, archive_dir);
  // Archiving is on unless the caller turns it off, but a log that already lies in the archive is
  // not archived again.
  const bool archive_wanted = args.archive_after_upload.value_or(true) && !in_archive;
  // Taken before compression starts, since the removal at the end compares against it. It may be
  // empty; a text log is then refused below, and a .gz log does not need it.
  const auto stamp = file_stamp(path);

  // The compressed body goes to a temporary file: in the archive folder when it is to be
  // archived (so that archiving only links it), else in the system's temporary folder.
  std::error_code folder_error;
  // A failure here does not stop the upload. It only means that the body goes to the system's
  // temporary folder and that no archive is made.
  if (archive_wanted) fs::create_directories(archive_dir, folder_error);
  std::error_code temp_error;
  const fs::path system_temp = fs::temp_directory_path(temp_error);
  // The archive folder is used when it is wanted and could be made, else the system's temporary
  // folder, else /tmp when the system names none.
  const fs::path temp_folder = archive_wanted && !folder_error ? archive_dir : temp_error ? fs::path("/tmp") : system_temp;
  // What a killed upload or archiving left in either folder.
  files::recover_held_files(temp_folder);
  // The archive folder is cleared of leftovers even when this upload does not write there; the
  // test avoids doing the same folder twice.
  if (temp_folder != archive_dir) files::recover_held_files(archive_dir);

  struct Body {
    std::optional<TempFile> temp;  // the compressed text log, or for a ".gz" log none
  };
  // The task borrows this function's locals by reference, so they have to stay alive and unchanged
  // while it runs.
  auto job = run_blocking(runtime, [&]() -> Result<Result<Body>> {
    Body body;
    if (compressed) {
      struct stat info {};
      // The .gz log is sent as it is, so only its presence and size are checked here. A fresh stat
      // also gives an errno for the message, which the earlier stamp does not keep.
      if (::stat(path.c_str(), &info) != 0) {
        return Result<Body>(fail(format("Failed reading .gz log: {}", std::generic_category().message(errno))));
      }
      if (info.st_size == 0) return Result<Body>(fail("Selected .gz combat log archive is empty."));
      return Result<Body>(std::move(body));
    }
    auto source = combat_log::open_log_file(path, false);
    if (!source) return Result<Body>(fail(format("Failed opening combat log: {}", source.error())));
    if (!stamp || stamp->size == 0) return Result<Body>(fail("Selected WoWCombatLog.txt file is empty."));
    auto temp = TempFile::create(temp_folder);
    if (!temp) return Result<Body>(fail(format("Failed compressing raw combat log: {}", temp.error())));
    auto written = combat_log::gzip_to_fd(**source, temp->fd(), 6, combat_log_workers());
    if (!written) return Result<Body>(fail(format("Failed compressing raw combat log: {}", written.error().message)));
    if (auto done = temp->finish(); !done) {
      return Result<Body>(fail(format("Failed finalizing raw combat log compression: {}", done.error())));
    }
    // Moving the file into the body hands over its removal as well: the temporary name now lasts
    // as long as the job's result.
    body.temp.emplace(std::move(*temp));
    return Result<Body>(std::move(body));
  });
  if (!job) return fail(format("Raw combat log compression task failed: {}", job.error()));
  if (!*job) return fail(job->error());
  // A reference into job, not a copy. The temporary file is removed when job goes, which is after
  // both the request and the archiving.
  Body& body = **job;
  const fs::path sent = body.temp ? body.temp->path() : path;

  const std::string base = server_base_url(config.market_server_url, store.web_service);
  auto url = web_service_url(base, "/api/v1/logs/upload-raw?" + upload_query_string(client, args));
  if (!url) return fail(format("Failed uploading raw log to Corvanthe Cloud: {}", url.error()));
  Request request = web_service_request("POST", *url, base, token);
  request.headers.add("Content-Type", "application/gzip");
  request.headers.add("Content-Encoding", "gzip");
  // The body names a file instead of holding the bytes, so the file has to exist until the request
  // is done.
  request.body = RequestBody{"", "application/gzip", sent.string()};
  // Limits are set here on connecting and on stalling, and none on the total time, which grows
  // with the size of the log.
  request.connect_timeout = kUploadConnectTimeout;
  request.stall_limit = StallLimit{1, kUploadStallLimit};
  auto parsed = read_service_json(http, request, kLogsService);
  // Leaving here removes the temporary file and touches nothing else: after a failed upload the
  // log is neither archived nor removed.
  if (!parsed) return fail(std::move(parsed.error()));
  Json result = std::move(*parsed);

  // The upload has succeeded by now, so problems from here on are not reported as errors. The
  // answer then just lacks the two archive fields.
  if (archive_wanted && !folder_error) {
    // The server's report code becomes part of the archive's name. Without one the name ends in
    // -CLOUD, which archived_report_code does not take for a code, as it is shorter than 8
    // characters and does not start with CV.
    const std::string code =
        result.is_object() && result.contains("code") && result["code"].is_string() ? result["code"].get<std::string>()
                                                                                    : std::string("CLOUD");
    // Declared outside the block below so that the copy lives until it has been published; a file
    // owned by the inner scope would be removed before it could be linked.
    std::optional<TempFile> copy;
    // For a text log this is the very file that was sent. It was written in the archive folder, so
    // a hard link can give it its final name without another copy.
    const TempFile* archived = body.temp ? &*body.temp : nullptr;
    if (!archived) {
      // A ".gz" log is archived as a copy of its bytes.
      if (auto temp = TempFile::create(archive_dir)) {
        std::error_code e;
        // The target already exists, as TempFile::create has just made it, and without this option
        // the copy would fail.
        fs::copy_file(path, temp->path(), fs::copy_options::overwrite_existing, e);
        if (!e) {
          copy.emplace(std::move(*temp));
          archived = &*copy;
        }
      }
    }
    // Stays empty if the copy or the publishing failed, and the original log is then left alone.
    std::optional<fs::path> target;
    if (archived) {
      if (auto linked = publish_archive(*archived, archive_dir, archive_base_name(path), unix_now(), code)) {
        target = *linked;
      }
    }
    if (target) {
      // A .gz log is not removed even when its copy is in the archive. A text log goes only if it
      // still matches its stamp, so lines written by the game during the upload are not lost with
      // it.
      const bool rotated = !compressed && stamp && remove_if_unchanged(path, *stamp);
      // The fields can only be added to an object; any other kind of answer is passed on
      // unchanged.
      if (result.is_object()) {
        result["archivedLocalPath"] = target->string();
        result["rotatedActiveLog"] = rotated;
      }
    }
  }
  return result;
}

// Each row ties a command name to a lambda and to the names of its arguments. The Req and Opt
// entries stand in the order of the lambda's parameters after the call context, so the two lists
// have to change together.
void add_combat_log_rows(CommandTable& table) {
  table.add("inspect_local_combat_logs", CommandMode::Sync,
            bind_command([](CallContext&, const WowClient& client) { return inspect_local_combat_logs(client); },
                         Req<WowClient>{"client"}));
  table.add("enable_client_advanced_logging", CommandMode::Sync,
            bind_command([](CallContext&, const WowClient& client) { return enable_client_advanced_logging(client); },
                         Req<WowClient>{"client"}));
  table.add("preview_local_combat_log", CommandMode::Async,
            bind_command(
                [](CallContext& call, const WowClient& client, const std::string& log_path,
                   const std::optional<std::string>& title) {
                  // Tens of megabytes for a raid night: written to text here, once, and freed
                  // while the answer goes on its way.
                  auto preview = preview_local_combat_log(call.runtime, client, log_path, title);
                  // A failed preview takes the usual way to an answer; only a finished one is
                  // written to text here.
                  if (!preview) return to_written_answer(std::move(preview));
                  CommandReply reply = CommandReply::written(json::to_compact(*preview));
                  // The text has to be made before this line, because the preview is moved into
                  // the lambda and is empty afterwards.
                  combat_log::free_later([doomed = std::move(*preview)] {});
                  return reply;
                },
                Req<WowClient>{"client"}, Req<std::string>{"logPath"}, Opt<std::string>{"title"}));
  // Several neighbours share a type, such as startLine and endLine or actor and q. Swapping two of
  // them here or in RawEventArguments still compiles and quietly mixes up the filters.
  table.add("query_local_combat_log_events", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::string log_path, std::optional<std::uint64_t> start_line,
                   std::optional<std::uint64_t> end_line, std::optional<std::string> event_type,
                   std::optional<std::string> actor, std::optional<std::string> q, std::optional<std::uint64_t> offset,
                   std::optional<std::uint64_t> limit) {
                  return query_local_combat_log_events(
                      call.runtime, RawEventArguments{std::move(log_path), start_line, end_line, std::move(event_type),
                                                      std::move(actor), std::move(q), offset, limit});
                },
                Req<std::string>{"logPath"}, Opt<std::uint64_t>{"startLine"}, Opt<std::uint64_t>{"endLine"},
                Opt<std::string>{"eventType"}, Opt<std::string>{"actor"}, Opt<std::string>{"q"},
                Opt<std::uint64_t>{"offset"}, Opt<std::uint64_t>{"limit"}));
  table.add("archive_local_combat_log", CommandMode::Sync,
            bind_command(
                [](CallContext&, const WowClient& client, const std::string& log_path, bool rotate) {
                  // The worker count is worked out anew for each call and passed in, so the
                  // archiving code does not choose it itself.
                  return archive_local_combat_log(client, log_path, rotate, combat_log_workers());
                },
                Req<WowClient>{"client"}, Req<std::string>{"logPath"}, Req<bool>{"rotateOriginal"}));
  table.add("delete_local_combat_log_file", CommandMode::Sync,
            bind_command([](CallContext&, const WowClient& client,
                            const std::string& file_path) { return delete_local_combat_log_file(client, file_path); },
                         Req<WowClient>{"client"}, Req<std::string>{"filePath"}));
  table.add("upload_local_combat_log", CommandMode::Async,
            bind_command(
                [](CallContext& call, const WowClient& client, std::string log_path, std::optional<std::string> title,
                   std::optional<std::string> visibility, std::optional<std::int64_t> guild_id,
                   std::optional<bool> archive_after_upload, std::optional<std::string> report_code,
                   std::optional<bool> auto_merge) {
                  // The arguments are filled by position. Title, visibility and report code share
                  // one type, and so do the two flags, so their order has to follow the struct.
                  return upload_local_combat_log(
                      call.runtime, *call.http, call.store, client,
                      UploadArguments{std::move(log_path), std::move(title), std::move(visibility), guild_id,
                                      archive_after_upload, std::move(report_code), auto_merge});
                },
                Req<WowClient>{"client"}, Req<std::string>{"logPath"}, Opt<std::string>{"title"},
                Opt<std::string>{"visibility"}, Opt<std::int64_t>{"guildId"}, Opt<bool>{"archiveAfterUpload"},
                Opt<std::string>{"reportCode"}, Opt<bool>{"autoMerge"}));
  add_logs_server_rows(table);
}

}  // namespace corvanthe
