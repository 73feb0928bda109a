#pragma once
// The Codex sync run: for one game client, reads the companion's saved-variables files,
// keeps the records and armory snapshots that are new or changed in the local spool,
// refreshes the queue file and, when signed in, uploads the armory snapshots and one batch
// per flavour. The command "sync_codex_from_client" and the upload loop's Codex step run it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/run_lock.hpp"
#include "codex/spool.hpp"
#include "http/http_client.hpp"
#include "market/market_scan.hpp"
#include "store/store.hpp"
#include "common/result.hpp"
#include "records/client.hpp"
#include "records/record.hpp"

namespace corvanthe {

struct AppConfig;
class CommandTable;
class EventSink;

inline constexpr std::string_view kCodexUploadedEvent = "codex-auto-uploaded";
inline constexpr std::string_view kCodexIngestPath = "/api/v1/db/ingest";
inline constexpr std::string_view kArmorySyncPath = "/api/v1/armory/sync-companion";
inline constexpr std::chrono::milliseconds kArmoryUploadTimeout{12000};
// The ingest request has no time-out of its own (batches can be large); a dead server is
// given up at connect or once it sends nothing for a minute, so the run lock is not held long.
inline constexpr std::chrono::milliseconds kIngestConnectTimeout{15000};
inline constexpr std::chrono::seconds kIngestStallWindow{60};
inline constexpr int kCodexGzipLevel = 6;

struct CodexSyncStatus {
  std::uint64_t local_items_tracked = 0;
  std::uint64_t local_quests_tracked = 0;
  std::uint64_t local_npcs_tracked = 0;
  std::uint64_t local_objects_tracked = 0;
  std::uint64_t local_spells_tracked = 0;
  std::uint64_t uploaded_items = 0;
  std::uint64_t uploaded_quests = 0;
  std::uint64_t uploaded_npcs = 0;
  std::uint64_t uploaded_objects = 0;
  std::uint64_t uploaded_spells = 0;
  std::int64_t uploaded_drop_samples = 0;
  bool requires_auth = false;
  std::uint64_t pending_items = 0;
  std::uint64_t pending_quests = 0;
  std::uint64_t pending_npcs = 0;
  std::uint64_t pending_objects = 0;
  std::uint64_t pending_spells = 0;
  std::int64_t pending_drop_samples = 0;
  std::optional<std::string> client_id;
  std::optional<std::string> file_sha256;
  std::optional<std::string> batch_sha256;
  std::optional<std::uint64_t> last_uploaded_at;

  static constexpr std::string_view record_name = "CodexSyncStatus";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CodexSyncStatus;
    return std::make_tuple(
        defaulted<&S::local_items_tracked>("localItemsTracked"),
        defaulted<&S::local_quests_tracked>("localQuestsTracked"),
        defaulted<&S::local_npcs_tracked>("localNpcsTracked"),
        defaulted<&S::local_objects_tracked>("localObjectsTracked"),
        defaulted<&S::local_spells_tracked>("localSpellsTracked"), defaulted<&S::uploaded_items>("uploadedItems"),
        defaulted<&S::uploaded_quests>("uploadedQuests"), defaulted<&S::uploaded_npcs>("uploadedNpcs"),
        defaulted<&S::uploaded_objects>("uploadedObjects"), defaulted<&S::uploaded_spells>("uploadedSpells"),
        defaulted<&S::uploaded_drop_samples>("uploadedDropSamples"), defaulted<&S::requires_auth>("requiresAuth"),
        defaulted<&S::pending_items>("pendingItems"), defaulted<&S::pending_quests>("pendingQuests"),
        defaulted<&S::pending_npcs>("pendingNpcs"), defaulted<&S::pending_objects>("pendingObjects"),
        defaulted<&S::pending_spells>("pendingSpells"), defaulted<&S::pending_drop_samples>("pendingDropSamples"),
        defaulted<&S::client_id, Omit::IfNone>("clientId"), defaulted<&S::file_sha256, Omit::IfNone>("fileSha256"),
        defaulted<&S::batch_sha256, Omit::IfNone>("batchSha256"),
        defaulted<&S::last_uploaded_at, Omit::IfNone>("lastUploadedAt"));
  }
};

// The reply of the ingest endpoint.
struct IngestResp {
  std::uint64_t items_upserted = 0;
  std::uint64_t quests_upserted = 0;
  std::uint64_t npcs_upserted = 0;
  std::uint64_t objects_upserted = 0;
  std::uint64_t spells_upserted = 0;
  std::int64_t drop_samples_added = 0;

  static constexpr std::string_view record_name = "IngestResp";
  static constexpr auto record_fields() {
    using namespace json;
    using S = IngestResp;
    return std::make_tuple(required<&S::items_upserted>("itemsUpserted"),
                           required<&S::quests_upserted>("questsUpserted"),
                           required<&S::npcs_upserted>("npcsUpserted"),
                           defaulted<&S::objects_upserted>("objectsUpserted"),
                           defaulted<&S::spells_upserted>("spellsUpserted"),
                           required<&S::drop_samples_added>("dropSamplesAdded"));
  }
};

// The body of one ingest request (before gzip).
struct CodexIngestBatch {
  std::string flavor;
  std::optional<std::string> realm;
  std::optional<std::string> contributor;
  std::optional<std::string> batch_sha256;
  CodexBatchRecords records;

  static constexpr std::string_view record_name = "CodexIngestBatch";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CodexIngestBatch;
    return std::make_tuple(
        required<&S::flavor>("flavor"), defaulted<&S::realm, Omit::IfNone>("realm"),
        defaulted<&S::contributor, Omit::IfNone>("contributor"),
        defaulted<&S::batch_sha256, Omit::IfNone>("batchSha256"));
  }
};
// Its compact JSON: the four heads, then items, quests and npcs always, the other four kinds
// only when not empty.
std::string codex_ingest_batch_json(const CodexIngestBatch& batch);

// The Codex flavour key of a client's flavour; an unknown flavour reads the companion's own
// `flavor` text.
std::string codex_flavor_key(Flavor flavor, const std::optional<std::string>& text);

// The client's "CorvantheCompanion.lua" files: at most four levels below each account folder,
// names compared without regard to ASCII case, each real file once, by canonical path in
// path order.
std::vector<std::filesystem::path> codex_saved_variables_files(const WowClient& client);

// What a sync run reaches: the store, the program's client, the run lock and the market's
// scan memo (its queue step reads the scans).
struct CodexServices {
  const Store& store;
  const HttpClient& http;
  CodexRunLock& run;
  market::MarketState& market;
};

Result<CodexSyncStatus> sync_codex_from_saved_variables(const CodexServices& services, const WowClient& client);

// Whether a status tells of an upload (the condition of "codex-auto-uploaded").
bool codex_status_uploaded(const CodexSyncStatus& status);

// "sync_codex_from_client".
void add_codex_rows(CommandTable& table);

}  // namespace corvanthe
