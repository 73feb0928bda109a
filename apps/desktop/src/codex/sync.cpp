/*
 * Takes the companion's files of one game client through to the web service: changed files are
 * parsed against the cursors in the ledger, what is new is folded into the spool, and both are
 * committed before anything is sent. The uploads then work from the spool and not from the files,
 * so records left by an earlier run or under another flavour go out as well. One Collected object
 * carries ledger, spool and totals from collect to the uploads, which remove from it what was
 * accepted. The order matters: locks, recovery of an interrupted commit, collection, queue
 * refresh, uploads, and only then the pending counts.
 */
#include "codex/sync.hpp"

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "account/account.hpp"
#include "codex/queue.hpp"
#include "codex/sections.hpp"
#include "commands/command_table.hpp"
#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/gzip.hpp"
#include "common/side_by_side.hpp"
#include "common/sorted_json.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "companion/companion_data.hpp"
#include "http/http_client.hpp"
#include "lua/armory_snapshot.hpp"
#include "lua/saved_variables.hpp"
#include "lua/armory_records.hpp"
#include "records/json_text.hpp"
#include "store/config.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSavedVariablesGlobal = "CorvantheCompanionDB";

// Writes the comma before the key, so `out` must already hold an open object with at least one
// member. The key goes in unescaped. An empty list under "items" gives ,"items":[] and nothing
// else.
template <class Record>
void append_list(std::string& out, std::string_view key, const std::vector<Record>& records) {
  out += ",\"";
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    out += codex_compact(records[i]);
  }
  out += ']';
}

// What the run collected before its uploads.
struct Collected {
  LoadedCodexLedger ledger;
  LoadedCodexSpool spool;
  // Starts from the client's flavour and may be replaced by each file in turn, so the last file
  // that names one decides. New records and snapshots of the run are spooled under the final
  // value.
  std::string flavor_key;
  // Digest over the paths and digests of the files that could be read; none when no file could.
  std::optional<std::string> file_sha256;
  // Items, quests, npcs, objects and spells, in that order; the index is repeated wherever totals
  // are filled or copied.
  std::uint64_t totals[5] = {0, 0, 0, 0, 0};
};

// Adds to the status what is still in the spool, over all flavours, so it has to run after the
// uploads. Recipes and zone maps are not counted, so a batch holding only those shows as nothing
// pending.
void count_pending(const CodexLocalSpool& spool, CodexSyncStatus& status) {
  for (const auto& [flavor, batch] : spool.flavors) {
    status.pending_items += batch.items.size();
    status.pending_quests += batch.quests.size();
    status.pending_npcs += batch.npcs.size();
    status.pending_objects += batch.objects.size();
    status.pending_spells += batch.spells.size();
    status.pending_drop_samples += batch_drop_sample_count(batch);
  }
}

// A null pointer leaves that file out of the commit. After a success the unreadable marks are
// cleared, because the file on disk is now the one this run wrote and a later commit of the same
// run must not set it aside as a damaged one.
Status commit(const Store& store, LoadedCodexSpool* spool, LoadedCodexLedger* ledger) {
  auto done = commit_codex_files(store, CodexCommit{spool, ledger});
  if (done) {
    if (spool) spool->unreadable = false;
    if (ledger) ledger->unreadable = false;
  }
  return done;
}

// The spool's armory snapshots, one request per flavour; failures leave them waiting.
void upload_armory(const HttpClient& http, const Store& store, const std::string& base, const std::string& token,
                   LoadedCodexSpool& spool) {
  auto& armory = spool.spool.armory_by_flavor;
  if (armory.empty()) return;
  const std::string url = base + std::string(kArmorySyncPath);
  bool changed = false;
  // The keys are copied first, since the loop below erases from the map it would otherwise be
  // walking.
  std::vector<std::string> flavors;
  for (const auto& [flavor, characters] : armory) flavors.push_back(flavor);
  for (const std::string& flavor : flavors) {
    const ArmoryFlavorMap& characters = armory.at(flavor);
    if (!characters.empty()) {
      Json list = Json::array();
      for (const auto& [key, character] : characters) list.push_back(armory_character_document(character));
      const Json body = with_sorted_keys(Json{{"flavor", flavor}, {"characters", std::move(list)}});
      Request request = web_service_request("POST", url, base, token, kArmoryUploadTimeout);
      request.body = RequestBody{body.dump(), "application/json", std::nullopt};
      request.headers.add("Content-Type", "application/json");
      auto response = http.send(request);
      // Skips the erase, so the snapshots stay in the spool for a later run while the next flavour
      // still gets its turn.
      if (!response || !response->ok()) continue;
    }
    // Reached after an accepted request and also for a flavour without characters, which is
    // dropped without sending one.
    armory.erase(flavor);
    changed = true;
  }
  // The result is dropped on purpose of flow: a failed save does not stop the batches that follow,
  // and the spool file keeps the snapshots until a later commit replaces it.
  if (changed) (void)commit(store, &spool, nullptr);
}

// The batches, the flavour of the run first; what the service accepts leaves the spool.
Status upload_batches(const HttpClient& http, const Store& store, const std::string& base, const std::string& token,
                      const std::optional<std::string>& contributor, Collected& run, CodexSyncStatus& status) {
  auto& flavors = run.spool.spool.flavors;
  std::vector<std::string> order;
  // Empty batches are never queued for sending; they simply stay in the spool. The other flavours
  // follow in key order.
  if (auto own = flavors.find(run.flavor_key); own != flavors.end() && !spooled_batch_is_empty(own->second)) {
    order.push_back(run.flavor_key);
  }
  for (const auto& [flavor, batch] : flavors) {
    if (flavor != run.flavor_key && !spooled_batch_is_empty(batch)) order.push_back(flavor);
  }
  const std::string url = base + std::string(kCodexIngestPath);
  std::optional<std::string> first_error;
  for (const std::string& flavor : order) {
    // A copy, because the entry is erased from the map further down while its realm and watermarks
    // are still in use.
    const SpooledFlavorBatch batch = flavors.at(flavor);
    CodexIngestBatch body;
    body.records = spooled_batch_records(batch);
    const std::string digest = codex_batch_hash(flavor, batch.realm, body.records, batch.source_watermarks);
    auto& accepted = run.ledger.ledger.last_uploaded_batch_sha256;
    // The digest covers flavour, realm, records and watermarks. If it equals the one last accepted
    // for this flavour, the service already has this batch, so it leaves the spool without a
    // request and only the spool needs saving.
    if (auto held = accepted.find(flavor); held != accepted.end() && held->second == digest) {
      flavors.erase(flavor);
      if (auto saved = commit(store, &run.spool, nullptr); !saved) return saved;
      continue;
    }
    body.flavor = flavor;
    body.realm = batch.realm;
    body.contributor = contributor;
    body.batch_sha256 = digest;
    auto packed = gzip_compress(codex_ingest_batch_json(body), kCodexGzipLevel, "Failed compressing Codex batch",
                                "Failed finishing Codex gzip");
    if (!packed) return fail(std::move(packed.error()));

    Request request = web_service_request("POST", url, base, token);
    request.connect_timeout = kIngestConnectTimeout;
    request.stall_limit = StallLimit{1, kIngestStallWindow};
    request.headers.add("Content-Type", "application/json");
    request.headers.add("Content-Encoding", "gzip");
    request.body = RequestBody{std::move(*packed), "application/json", std::nullopt};
    auto response = send_to_service(http, request, kCodexService);
    if (!response) {
      // One flavour's failure does not hold back the others: its batch stays in the spool and only
      // the first error is kept for the decision at the end.
      if (!first_error) first_error = std::move(response.error());
      continue;
    }
    auto reply = json::from_text<IngestResp>(response->body);
    // Without a readable reply the batch is not taken as accepted. The run ends here with the
    // batch still in the spool; flavours accepted earlier in the loop are already committed.
    if (!reply) return fail(service_unreadable(kCodexService));
    status.uploaded_items += reply->items_upserted;
    status.uploaded_quests += reply->quests_upserted;
    status.uploaded_npcs += reply->npcs_upserted;
    status.uploaded_objects += reply->objects_upserted;
    status.uploaded_spells += reply->spells_upserted;
    status.uploaded_drop_samples += reply->drop_samples_added;
    // The digest, the time and the erased batch go into one commit, made per flavour. A later
    // flavour that fails therefore cannot undo this acceptance or cause this batch to be sent
    // again.
    accepted[flavor] = digest;
    run.ledger.ledger.last_uploaded_at[flavor] = unix_now();
    flavors.erase(flavor);
    if (auto saved = commit(store, &run.spool, &run.ledger); !saved) return saved;
  }
  const bool nothing = status.uploaded_items == 0 && status.uploaded_quests == 0 && status.uploaded_npcs == 0 &&
                       status.uploaded_objects == 0 && status.uploaded_spells == 0 &&
                       status.uploaded_drop_samples == 0;
  // The error is reported only if every uploaded counter is zero. With 3 items accepted for one
  // flavour and a failed request for the next, the run succeeds with uploaded_items at 3, and the
  // failed batch shows up in the pending counts.
  if (first_error && nothing) return fail(std::move(*first_error));
  return {};
}

// The seven sections of one file. Each touches only its own part of the cursor, its own list
// and its own total, so they read the shared table side by side.
void read_sections(const LuaTable& codex, FileSyncCursor& cursor, CodexBatchRecords& fresh, std::uint64_t* totals) {
  side_by_side({
      [&] { read_codex_items(codex, cursor, fresh.items, totals[0]); },
      [&] { read_codex_quests(codex, cursor, fresh.quests, totals[1]); },
      [&] { read_codex_npcs(codex, cursor, fresh.npcs, totals[2]); },
      [&] { read_codex_objects(codex, cursor, fresh.objects, totals[3]); },
      [&] {
        // These three share one job and run one after the other; recipes and zone maps have no
        // total of their own.
        read_codex_spells(codex, cursor, fresh.spells, totals[4]);
        read_codex_recipes(codex, cursor, fresh.recipes);
        read_codex_zone_maps(codex, cursor, fresh.zone_maps);
      },
  });
}

// The armory snapshots of one file's `characters` whose digest changed since its last read.
void read_armory(const LuaTable& characters, const std::optional<std::string>& realm, FileSyncCursor& cursor,
                 std::vector<OutgoingArmoryCharacter>& out) {
  for (const auto& [key, value] : characters) {
    if (!value.table()) continue;
    auto snapshot = read_armory_snapshot(key, value, realm);
    if (!snapshot) continue;
    std::string digest = sha256_hex(armory_character_compact(*snapshot));
    // Creates an empty entry for a character not seen before. A hex digest is never empty, so a
    // first snapshot always counts as changed.
    auto& held = cursor.armory_char_hashes[std::string(key)];
    if (held == digest) continue;
    // The new digest marks the snapshot as seen, so cursor and snapshot must reach the disk
    // together; collect commits them as a pair.
    held = std::move(digest);
    out.push_back(std::move(*snapshot));
  }
}

// The companion's table of a file's bytes (invalid UTF-8 replaced first).
LuaDocument parse_file(const std::string& bytes) {
  if (is_valid_utf8(bytes)) return parse_saved_variable_table(bytes, kSavedVariablesGlobal);
  return parse_saved_variable_table(lossy_utf8(bytes), kSavedVariablesGlobal);
}

// Steps 2 to 7 of a run: the files read, the new records and snapshots in the spool.
Result<Collected> collect(const Store& store, const WowClient& client) {
  Collected run;
  // The spool waits for the files' records; it is read meanwhile, beside the ledger and files.
  std::future<LoadedCodexSpool> spool_read;
  try {
    // If no thread can be started the future stays invalid, and the spool is loaded in line after
    // the file loop. The reference to `store` is sound because a future from std::async waits for
    // its task when it is destroyed.
    spool_read = std::async(std::launch::async, [&store] { return load_codex_local_spool(store); });
  } catch (const std::system_error&) {
  }
  run.ledger = load_codex_sync_ledger(store);
  CodexSyncLedger& ledger = run.ledger.ledger;
  run.flavor_key = codex_flavor_key(client.flavor, std::nullopt);
  std::optional<std::string> realm;
  CodexBatchRecords fresh;
  std::vector<OutgoingArmoryCharacter> armory;
  std::vector<std::string> watermarks;
  bool ledger_changed = false;
  Sha256 running;
  bool any_read = false;

  for (const fs::path& path : codex_saved_variables_files(client)) {
    auto bytes = files::read_file(path);
    // A file that cannot be read is left out of the totals and the run's digest, and its cursor
    // stays as it is.
    if (!bytes) continue;
    const std::string path_text = lossy_utf8(path.string());
    auto known = ledger.files.find(path_text);
    // A file without a digest in its cursor is parsed whatever its digest, so the two go side
    // by side; otherwise the digest decides first.
    const bool must_parse = known == ledger.files.end() || known->second.last_file_sha256.empty();
    std::string digest;
    LuaDocument db;
    if (must_parse) {
      side_by_side({[&] { db = parse_file(*bytes); }, [&] { digest = sha256_hex(*bytes); }});
    } else {
      digest = sha256_hex(*bytes);
    }
    // Each file adds its path, a colon, its digest and a line feed, so the result depends on the
    // order of the files, which the sorted list keeps stable. This comes before the parse, so a
    // file that does not parse still counts.
    running.update(path_text);
    running.update(":");
    running.update(digest);
    running.update("\n");
    any_read = true;

    // An unchanged file is not parsed: its totals and flavour come from the cursor as the last
    // parse left them, and it yields no new records.
    if (!must_parse && known->second.last_file_sha256 == digest) {
      const FileSyncCursor& cursor = known->second;
      run.totals[0] += cursor.cached_local_items;
      run.totals[1] += cursor.cached_local_quests;
      run.totals[2] += cursor.cached_local_npcs;
      run.totals[3] += cursor.cached_local_objects;
      run.totals[4] += cursor.cached_local_spells;
      if (!cursor.cached_flavor.empty()) run.flavor_key = cursor.cached_flavor;
      continue;
    }
    if (!must_parse) db = parse_file(*bytes);
    // Leaving before the cursor is touched keeps the old digest, so a file that does not parse, or
    // has neither table, is tried again on the next run.
    if (!db) continue;
    const LuaTable* codex = lua_table_field(*db, "codex");
    const LuaTable* characters = lua_table_field(*db, "characters");
    if (!codex && !characters) continue;
    if (codex) {
      if (auto flavor = lua_trimmed_string(lua_field(*codex, "flavor"))) {
        run.flavor_key = codex_flavor_key(client.flavor, flavor);
      }
      // The first realm found among the files parsed in this run is kept, unlike the flavour,
      // where a later file replaces an earlier one.
      if (!realm) realm = lua_trimmed_string(lua_field(*codex, "realm"));
    }
    FileSyncCursor& cursor = ledger.files[path_text];
    cursor.last_file_sha256 = digest;
    cursor.cached_flavor = run.flavor_key;
    // Set to zero first, so that a file whose codex table is gone or empty is remembered with no
    // records and not with its former counts.
    cursor.cached_local_items = cursor.cached_local_quests = cursor.cached_local_npcs = 0;
    cursor.cached_local_objects = cursor.cached_local_spells = 0;
    watermarks.push_back(digest);
    ledger_changed = true;
    // Has to follow the codex block above, which may supply the realm that the snapshots are read
    // with.
    if (characters) read_armory(*characters, realm, cursor, armory);
    if (codex && !codex->empty()) read_sections(*codex, cursor, fresh, run.totals);
  }
  if (any_read) run.file_sha256 = running.hex();

  run.spool = spool_read.valid() ? spool_read.get() : load_codex_local_spool(store);
  bool spool_changed = false;
  const bool any_new = !fresh.items.empty() || !fresh.quests.empty() || !fresh.npcs.empty() ||
                       !fresh.objects.empty() || !fresh.spells.empty() || !fresh.recipes.empty() ||
                       !fresh.zone_maps.empty();
  if (any_new) {
    // Creates the batch if this flavour has none waiting; otherwise the new records are merged
    // into it. Watermarks are added only when there are new records, so a file that changed
    // without yielding any leaves no trace in the batch.
    SpooledFlavorBatch& batch = run.spool.spool.flavors[run.flavor_key];
    add_source_watermarks(batch, watermarks);
    merge_spooled_batch(batch, realm, std::move(fresh));
    spool_changed = true;
  }
  if (!armory.empty()) {
    ArmoryFlavorMap& held = run.spool.spool.armory_by_flavor[run.flavor_key];
    for (OutgoingArmoryCharacter& character : armory) {
      std::string key = armory_spool_key(character);
      // A newer snapshot replaces one still waiting for the same character, so only the latest is
      // uploaded. The key is built before the character is moved from.
      held.insert_or_assign(std::move(key), std::move(character));
    }
    spool_changed = true;
  }
  // The cursors say which records were already seen, so when both changed they are saved in one
  // commit. A ledger saved without its spool would make the next run skip records that were never
  // stored. A file that changed without anything new changes the ledger alone. A failure ends the
  // run before any upload.
  if (spool_changed || ledger_changed) {
    auto saved = commit(store, spool_changed ? &run.spool : nullptr, ledger_changed ? &run.ledger : nullptr);
    if (!saved) return fail(std::move(saved.error()));
  }
  return run;
}

// A full spool and ledger hold millions of small pieces; their largest maps are let go side
// by side.
void let_go(Collected& run) {
  std::vector<std::function<void()>> jobs;
  auto drop = [&jobs](auto& held) {
    // The map is moved behind a shared pointer because std::function needs a copyable callable;
    // the job frees it by releasing the last reference. The source map must not be read
    // afterwards.
    jobs.push_back([gone = std::make_shared<std::decay_t<decltype(held)>>(std::move(held))]() mutable { gone.reset(); });
  };
  for (auto& [flavor, batch] : run.spool.spool.flavors) {
    drop(batch.items);
    drop(batch.quests);
    drop(batch.npcs);
    drop(batch.objects);
    drop(batch.spells);
  }
  for (auto& [path, cursor] : run.ledger.ledger.files) {
    drop(cursor.item_hashes);
    drop(cursor.npc_hashes);
    drop(cursor.npc_spawn_cells);
    drop(cursor.npc_drops);
    drop(cursor.object_spawn_cells);
  }
  side_by_side(std::move(jobs));
}

}  // namespace

std::string codex_ingest_batch_json(const CodexIngestBatch& batch) {
  // The flavour is a required field, so the object is never empty and the comma that append_list
  // starts with is always valid. With flavour "retail" and nothing else the result is
  // {"flavor":"retail","items":[],"quests":[],"npcs":[]}.
  std::string out = json::to_compact(batch);
  out.pop_back();  // the closing brace; the record lists follow
  const CodexBatchRecords& r = batch.records;
  append_list(out, "items", r.items);
  append_list(out, "quests", r.quests);
  append_list(out, "npcs", r.npcs);
  if (!r.objects.empty()) append_list(out, "objects", r.objects);
  if (!r.spells.empty()) append_list(out, "spells", r.spells);
  if (!r.recipes.empty()) append_list(out, "recipes", r.recipes);
  if (!r.zone_maps.empty()) append_list(out, "zoneMaps", r.zone_maps);
  out += '}';
  return out;
}

std::string codex_flavor_key(Flavor flavor, const std::optional<std::string>& text) {
  // A known client flavour wins and the text is ignored. For an unknown one the text is trimmed
  // and lower-cased, then aliases are folded: " MoP " becomes "mop" and then "classic". Missing or
  // blank text gives "forever", and a text not listed here is returned in lower case as its own
  // key.
  if (flavor != Flavor::Unknown) return std::string(json::enum_text(flavor));
  if (!text) return "forever";
  const std::string key = ascii_lower(trim(*text));
  if (key.empty()) return "forever";
  if (key == "mop" || key == "cata" || key == "wotlk" || key == "classic") return "classic";
  if (key == "tbc" || key == "classic_anniversary") return "classic_anniversary";
  if (key == "vanilla" || key == "classic_era") return "classic_era";
  if (key == "retail" || key == "retail_ptr" || key == "retail_beta") return "retail";
  return key;
}

std::vector<fs::path> codex_saved_variables_files(const WowClient& client) {
  std::vector<fs::path> list;
  std::unordered_set<std::string> taken;
  for (const auto& file : companion_saved_variables_files(client)) {
    // "CorvantheCompanion.lua" has 22 characters, so a longer name, such as one with a further
    // suffix, is passed over.
    if (file.path.filename().string().size() != 22) continue;
    std::error_code ec;
    // Resolves links, so one file reached by two routes is listed once. If that fails, the path is
    // used as it was found.
    fs::path canonical = fs::canonical(file.path, ec);
    if (ec) canonical = file.path;
    if (taken.insert(canonical.string()).second) list.push_back(std::move(canonical));
  }
  // The order decides which file's realm is used, which flavour comes last, and the run's digest.
  std::sort(list.begin(), list.end());
  return list;
}

bool codex_status_uploaded(const CodexSyncStatus& status) {
  // An accepted batch for which the service reports only zeros does not count as an upload. Drop
  // samples are signed, and only a positive number counts.
  return status.uploaded_items != 0 || status.uploaded_quests != 0 || status.uploaded_npcs != 0 ||
         status.uploaded_objects != 0 || status.uploaded_spells != 0 || status.uploaded_drop_samples > 0;
}

Result<CodexSyncStatus> sync_codex_from_saved_variables(const CodexServices& services, const WowClient& client) {
  // The mutex is taken before the file lock, and both are held until the run returns, the uploads
  // included.
  std::lock_guard run_lock(services.run.mutex);
  // Another process (a second instance, the command-line tool) waits on the file lock.
  auto file_lock = lock_codex_sync_ledger(services.store);
  // Must come before collect, which loads spool and ledger; otherwise it could read one file from
  // before an interrupted commit and the other from after it.
  recover_codex_commit(services.store);

  auto collected = collect(services.store, client);
  if (!collected) return fail(std::move(collected.error()));
  Collected& run = *collected;

  // Needs the flavour key that collect settled. It comes before the token check, so the queue is
  // refreshed for a signed-out user too.
  refresh_codex_queue(services.store, services.http, services.market, client, run.flavor_key, run.ledger.ledger);

  CodexSyncStatus status;
  status.local_items_tracked = run.totals[0];
  status.local_quests_tracked = run.totals[1];
  status.local_npcs_tracked = run.totals[2];
  status.local_objects_tracked = run.totals[3];
  status.local_spells_tracked = run.totals[4];
  status.client_id = client.id;
  status.file_sha256 = run.file_sha256;

  const AppConfig config = load_config(services.store);
  std::optional<std::string> token;
  if (config.auth_session && !is_blank(config.auth_session->token)) token = trimmed(config.auth_session->token);
  if (!token) {
    // Being signed out is not an error: the run succeeds, and what it collected stays in the spool
    // and is counted as pending.
    status.requires_auth = true;
  } else {
    const std::string base = server_base_url(services.store);
    upload_armory(services.http, services.store, base, *token, run.spool);
    std::optional<std::string> contributor = config.auth_session->user.battletag;
    // An error here fails the whole run, but the records collected and any snapshots already sent
    // were committed before it.
    if (auto sent = upload_batches(services.http, services.store, base, *token, contributor, run, status); !sent) {
      return fail(std::move(sent.error()));
    }
  }
  count_pending(run.spool.spool, status);
  const CodexSyncLedger& ledger = run.ledger.ledger;
  // The digest and time of the last accepted batch of this flavour, which may come from an earlier
  // run if this one sent nothing.
  if (auto held = ledger.last_uploaded_batch_sha256.find(run.flavor_key);
      held != ledger.last_uploaded_batch_sha256.end()) {
    status.batch_sha256 = held->second;
  }
  if (auto held = ledger.last_uploaded_at.find(run.flavor_key); held != ledger.last_uploaded_at.end()) {
    status.last_uploaded_at = held->second;
  }
  // Empties the large maps of `run`, so it must stay behind the last read of spool and ledger.
  let_go(run);
  return status;
}

void add_codex_rows(CommandTable& table) {
  table.add("sync_codex_from_client", CommandMode::Async,
            bind_command(
                [](CallContext& call, WowClient client) -> Result<CodexSyncStatus> {
                  auto status = sync_codex_from_saved_variables(
                      {call.store, *call.http, call.module_state<CodexRunLock>(), call.module_state<market::MarketState>()},
                      client);
                  // The event goes out only for a successful run that uploaded something; a failed
                  // run, or one that only collected, just returns its result to the caller.
                  if (status && codex_status_uploaded(*status)) {
                    call.app.emit(std::string(kCodexUploadedEvent), json::to_value(*status));
                  }
                  return status;
                },
                Req<WowClient>{"client"}));
}

}  // namespace corvanthe
