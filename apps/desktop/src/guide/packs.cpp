/*
 * Keeps the local leveling packs: reads them from JSON or share codes, stores one file per pack
 * beside an index, and switches the guide between them. Imported input is parsed into a header and
 * dataset, given a local id, written, indexed, and activated if asked for or already running.
 * Index changes happen under the pack index lock and a switch under the guide progress lock, the
 * first being released before the second is taken. A switch swaps each character's progress
 * through a per-pack map, saves the state, and then changes the dataset and pack name in the
 * runtime.
 */
#include "guide/packs.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/base64.hpp"
#include "common/files.hpp"
#include "common/folder_swap.hpp"
#include "common/format.hpp"
#include "common/gzip.hpp"
#include "common/sorted_json.hpp"
#include "common/text.hpp"
#include "guide/dataset.hpp"
#include "guide/lua_files.hpp"
#include "guide/runtime.hpp"
#include "ota_ui/ota_ui.hpp"
#include "records/record_file.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

// Counted in bytes while the slug is built. Dashes at the ends are cut off afterwards, so a slug
// from long text can come out shorter.
constexpr std::size_t kPackIdLimit = 48;
// Pack files and the index are read whole; none is larger than this.
constexpr std::uint64_t kMaxPackFileBytes = std::uint64_t{64} << 20;

constexpr std::string_view kBuiltinTagline =
    "QuestieDB-verified 1\u201360 Horde route with Lv 57 Mount Hyjal, Riverglades, revamped Azshara & 1.60.1 "
    "class builds.";
constexpr std::string_view kBuiltinDescription =
    "Official built-in Corvanthe WoW Forever 1\u201360 Horde leveling guide and gold-optimized class/spec skill & "
    "talent plan.";

std::string not_found(std::string_view id) { return format("Leveling pack '{}' was not found locally.", id); }

// Steps 1-3 of the id rule: the id before the empty and built-in fallbacks.
std::string pack_id_slug(std::string_view text) {
  // Spaces become single dashes and other characters outside the allowed set are dropped: "My
  // Pack!  v2" gives "my-pack-v2". The second of two spaces adds nothing because the slug already
  // ends in a dash.
  const std::string lowered = ascii_lower(trim(text));
  std::string id;
  for (const char c : lowered) {
    if (id.size() >= kPackIdLimit) break;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      id += c;
    } else if (c == ' ' && !id.empty() && id.back() != '-') {
      id += '-';
    }
  }
  const auto first = id.find_first_not_of('-');
  // Text such as "!!!" or "---" leaves nothing to name a file with, and the empty result tells the
  // caller to fall back.
  if (first == std::string::npos) return {};
  const auto last = id.find_last_not_of('-');
  return id.substr(first, last - first + 1);
}

// The names of the store's own files beside the pack files ("index", "pack_progress"): a
// pack stored under one would replace that file.
bool is_reserved_pack_id(std::string_view id) {
  const std::string file = format("{}.json", ascii_lower(id));
  return file == kPackIndexFileName || file == kPackProgressFileName;
}

// Text that slugs to nothing, to the built-in pack's id or to a name such as "index" cannot name a
// local pack and gets an id from the clock instead.
bool slug_needs_fallback(std::string_view slug) {
  return slug.empty() || slug == kBuiltinGuidePackId || is_reserved_pack_id(slug);
}

// Two calls at the same clock value give the same id, so storing passes it through unused_pack_id.
std::string generated_pack_id() { return format("custom-{}", guide_unix_now()); }

// A made-up id carries no identity, so the flag makes storing look for a free id instead of
// replacing the pack that happens to have it.
struct ParsedPack {
  LevelingPackFile file;
  bool generated_id = false;  // the header id was made up from the clock
};

// Takes a share code, a full pack or a bare dataset. The first is unpacked to JSON text and then
// goes through the same steps as the other two.
Result<ParsedPack> parse_pack_input(std::string_view input) {
  const std::string_view text = trim(input);
  if (text.empty()) return fail("Paste a Leveling Pack JSON or CVG1: share code first.");
  std::string json_text;
  if (text.starts_with(kPackShareCodePrefix)) {
    auto bytes = base64_decode_strict(trim(text.substr(kPackShareCodePrefix.size())));
    if (!bytes) return fail("That CVG1: share code looks incomplete or damaged.");
    auto inflated = gzip_decompress(*bytes, kMaxPackShareCodeBytes);
    if (!inflated) return fail("Could not decompress that CVG1: share code.");
    json_text = std::move(*inflated);
  } else {
    json_text = std::string(text);
  }
  auto value = json::parse(json_text);
  if (!value) {
    return fail(format("Invalid JSON in leveling pack (check for trailing commas or syntax errors): {}", value.error()));
  }
  // Both keys together mark a full pack. An object with just one of them is read as a bare
  // dataset, and its error text speaks of both schemas.
  if (value->is_object() && value->contains("dataset") && value->contains("pack")) {
    auto file = json::from_value<LevelingPackFile>(*value);
    if (!file) return fail(format("Leveling pack schema error: {}", file.error()));
    if (file->dataset.steps.empty()) return fail("Leveling pack dataset must contain at least 1 step.");
    // The dataset's title stands in for a blank name; if that is blank too, store_pack fills in a
    // general name.
    if (is_blank(file->pack.name)) file->pack.name = file->dataset.title;
    // False even when the header id gives no usable slug, since store_pack checks the header id
    // itself.
    return ParsedPack{std::move(*file), false};
  }
  auto dataset = json::from_value<GuideDataset>(*value);
  if (!dataset) return fail(format("JSON did not match LevelingPackFile or GuideDataset schema: {}", dataset.error()));
  if (dataset->steps.empty()) return fail("Leveling guide JSON must contain at least 1 step.");
  ParsedPack parsed;
  LevelingPackMeta& meta = parsed.file.pack;
  // A bare dataset has no header, so one is made from it. Its id "Horde Route" becomes
  // "horde-route", while an id like "index" is replaced by a generated one.
  const std::string slug = pack_id_slug(dataset->id);
  parsed.generated_id = slug_needs_fallback(slug);
  meta.id = parsed.generated_id ? generated_pack_id() : slug;
  meta.name = trimmed(dataset->title);
  if (meta.name.empty()) meta.name = "Custom Leveling Pack";
  meta.tagline = format("Custom leveling pack ({} steps)", dataset->steps.size());
  meta.tags = {"custom"};
  meta.updated_at = guide_unix_now();
  // Moved last, because the lines above still read the dataset's id, title and steps.
  parsed.file.dataset = std::move(*dataset);
  return parsed;
}

// Joins the id as it stands. An id from a caller or a file has to pass is_storable_pack_id first,
// which rules out path separators and the store's own file names.
fs::path pack_file_path(const Store& store, std::string_view id) {
  return leveling_packs_dir(store) / format("{}.json", id);
}

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool regular_file_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// A folder that already exists is no error, so this can run before each write.
Status ensure_packs_dir(const Store& store) {
  std::error_code error;
  fs::create_directories(leveling_packs_dir(store), error);
  if (error) return fail(format("Failed creating leveling_packs dir: {}", error.message()));
  return {};
}

LevelingPackSummary builtin_summary(const Store& store, bool active) {
  // Loaded for the step and chapter counts, so they follow the dataset in use.
  const LoadedGuideDataset builtin = load_builtin_dataset(data_dir(store));
  LevelingPackSummary entry;
  entry.id = std::string(kBuiltinGuidePackId);
  entry.name = std::string(kBuiltinGuidePackName);
  entry.tagline = std::string(kBuiltinTagline);
  entry.description = std::string(kBuiltinDescription);
  entry.flavor = "forever";
  entry.faction = "horde";
  entry.version = std::string(kBuiltinUiVersion);
  entry.tags = {"forever", "horde", "1-60", "hyjal", "gold-saver"};
  entry.author = "Corvanthe";
  entry.step_count = builtin.dataset.steps.size();
  entry.chapter_count = builtin.dataset.chapters.size();
  entry.is_builtin = true;
  entry.is_active = active;
  return entry;
}

// The copy has its own id, so importing it after editing makes a local pack. Importing it again
// replaces that same local pack, as the id is usable and not generated.
LevelingPackFile builtin_template(const Store& store) {
  LevelingPackFile file;
  LevelingPackMeta& meta = file.pack;
  meta.id = "my-forever-1-60-pack";
  meta.name = format("{} (Custom Fork)", kBuiltinGuidePackName);
  meta.tagline = "Customized WoW Forever 1\u201360 leveling route & class build pack.";
  meta.description =
      "Exported from Corvanthe's Official WoW Forever 1\u201360 pack \u2014 edit steps, chapters, paths, or "
      "classGuides and import or publish!";
  meta.tags = {"forever", "horde", "1-60"};
  meta.updated_at = guide_unix_now();
  file.dataset = load_builtin_dataset(data_dir(store)).dataset;
  return file;
}

fs::path pack_index_path(const Store& store) { return leveling_packs_dir(store) / kPackIndexFileName; }
fs::path pack_progress_path(const Store& store) { return leveling_packs_dir(store) / kPackProgressFileName; }

// The progress map, or an empty one when the file is missing or does not read (such a file is
// kept aside before the next switch replaces it).
LoadedFile<PackProgressMap> load_pack_progress(const Store& store) {
  return load_record_file<PackProgressMap>(pack_progress_path(store), kMaxPackFileBytes);
}

LoadedFile<std::vector<LevelingPackSummary>> load_pack_index(const Store& store) {
  return load_record_file<std::vector<LevelingPackSummary>>(pack_index_path(store), kMaxPackFileBytes);
}

// Held from reading the index to saving it: this process's stores, deletes and publish
// records, and those of another process, take turns.
Result<EditLock> lock_pack_index(GuideRuntime& runtime, const Store& store) {
  auto lock = EditLock::take(runtime.pack_index_lock(), pack_index_path(store));
  if (!lock) return fail(format("Failed writing pack index: {}", lock.error()));
  files::recover_writer_temporaries(leveling_packs_dir(store));
  return lock;
}

// Text of nothing but white space counts as missing here too.
std::string trimmed_or(std::string_view text, std::string_view fallback) {
  std::string out = trimmed(text);
  return out.empty() ? std::string(fallback) : out;
}

// The index entry of the pack stored as "{id}.json", from its header and dataset.
LevelingPackSummary index_entry_of(const std::string& id, const LevelingPackFile& pack) {
  const LevelingPackMeta& meta = pack.pack;
  LevelingPackSummary entry;
  entry.id = id;
  entry.name = trimmed_or(meta.name, "Custom Leveling Pack");
  entry.tagline = trimmed_or(meta.tagline, format("{} steps", pack.dataset.steps.size()));
  entry.description = trimmed(meta.description);
  entry.flavor = trimmed_or(meta.flavor, "forever");
  entry.faction = trimmed_or(meta.faction, "horde");
  entry.version = trimmed_or(meta.version, "1.0.0");
  entry.author = trimmed_or(meta.author, "Local");
  entry.tags = meta.tags;
  entry.step_count = pack.dataset.steps.size();
  entry.chapter_count = pack.dataset.chapters.size();
  entry.server_id = meta.server_id;
  entry.updated_at = meta.updated_at;
  return entry;
}

// The index as the pack files in the folder give it, newest first: each "{id}.json" whose
// id the store could have written, entered under that id (the one load, activate and delete
// go by) with what its own header and dataset say. A file that does not read as a pack, or
// holds no step, is passed over and left where it is, as the list passes over a listed pack
// whose file is gone. Whether an entry is active is the list's to say.
std::vector<LevelingPackSummary> index_from_pack_files(const Store& store) {
  std::vector<LevelingPackSummary> index;
  std::error_code error;
  // A folder that is missing or cannot be opened sets the error and gives an empty index. An error
  // further on ends the walk but keeps the entries found so far.
  fs::directory_iterator it(leveling_packs_dir(store), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    const std::string id = path.stem().string();
    // is_storable_pack_id accepts the built-in id, so that id needs its own test. The same check
    // keeps index.json and pack_progress.json from being read as packs.
    if (id == kBuiltinGuidePackId || !is_storable_pack_id(id) || !regular_file_exists(path)) continue;
    auto text = files::read_file(path, kMaxPackFileBytes);
    if (!text) continue;
    auto pack = json::from_text<LevelingPackFile>(*text);
    if (!pack || pack->dataset.steps.empty()) continue;
    index.push_back(index_entry_of(id, *pack));
  }
  // Equal times fall back to the id, so the order does not depend on how the folder happens to be
  // walked.
  std::sort(index.begin(), index.end(), [](const LevelingPackSummary& a, const LevelingPackSummary& b) {
    return a.updated_at != b.updated_at ? a.updated_at > b.updated_at : a.id < b.id;
  });
  return index;
}

// A local id not yet used by an index entry or a file: `base`, else "base-2", "base-3", ...
std::string unused_pack_id(const Store& store, const std::vector<LevelingPackSummary>& index,
                           const std::string& base) {
  // Both places are checked because a pack file can lack an index entry and an entry can outlive
  // its file.
  const auto taken = [&](const std::string& id) {
    return regular_file_exists(pack_file_path(store, id)) ||
           std::any_of(index.begin(), index.end(), [&](const LevelingPackSummary& e) { return e.id == id; });
  };
  if (!taken(base)) return base;
  // With "custom-100" and "custom-100-2" taken, the answer is "custom-100-3".
  for (unsigned n = 2;; ++n) {
    std::string candidate = format("{}-{}", base, n);
    if (!taken(candidate)) return candidate;
  }
}

// Settles the local id, writes the pack file, then the index, and activates last. The dataset is
// expected to be parsed already; a pack without steps is refused before anything is written.
Result<LevelingPackSummary> store_pack(GuideRuntime& runtime, const Store& store,
                                       const std::optional<WowClient>& client, LevelingPackFile pack, bool activate,
                                       bool generated_id) {
  if (pack.dataset.steps.empty()) return fail("Leveling pack must include at least 1 step.");
  if (auto made = ensure_packs_dir(store); !made) return fail(std::move(made.error()));
  // Optional so that the lock can be released before activation instead of at the end of the
  // function.
  std::optional<EditLock> index_lock;
  if (auto locked = lock_pack_index(runtime, store)) {
    index_lock.emplace(std::move(*locked));
  } else {
    return fail(std::move(locked.error()));
  }
  // Read after the lock is taken, or an entry saved meanwhile by another store would be lost when
  // this list is written back.
  std::vector<LevelingPackSummary> index = guide_load_pack_index(store);

  LevelingPackMeta& meta = pack.pack;
  std::string local_id;
  bool fresh = generated_id;
  // A pack with a server id belongs to the local entry that carries the same one, whatever its
  // header id says. It replaces that entry's pack, so a published pack that comes back does not
  // turn into a second copy.
  if (meta.server_id && !is_blank(*meta.server_id)) {
    auto linked = std::find_if(index.begin(), index.end(), [&](const LevelingPackSummary& entry) {
      return entry.server_id == meta.server_id && is_storable_pack_id(entry.id) && entry.id != kBuiltinGuidePackId;
    });
    if (linked != index.end()) {
      local_id = linked->id;
      fresh = false;
    } else {
      // With no linked entry the server id itself becomes the local id, in slug form.
      local_id = pack_id_slug(*meta.server_id);
      fresh = fresh || slug_needs_fallback(local_id);
    }
  } else {
    // A usable header id is kept even when it is taken: storing "my-route" twice replaces the
    // first pack and does not make "my-route-2".
    local_id = pack_id_slug(meta.id);
    fresh = fresh || slug_needs_fallback(local_id);
  }
  // A generated id that is already taken gets a number, and an unusable slug is first swapped for
  // a generated id. Ids that came from the pack skip this, as they are meant to replace.
  if (fresh) local_id = unused_pack_id(store, index, slug_needs_fallback(local_id) ? generated_pack_id() : local_id);

  const std::uint64_t now = guide_unix_now();
  // Header, file name and index entry must carry the same id, because restore_active_pack names
  // the pack by its header after reading the file by its name.
  meta.id = local_id;
  meta.updated_at = now;
  if (is_blank(meta.name)) meta.name = "Custom Leveling Pack";
  if (is_blank(meta.tagline)) meta.tagline = format("{} steps", pack.dataset.steps.size());

  const std::string active_id = guide_active_pack(runtime).id;
  LevelingPackSummary entry = index_entry_of(local_id, pack);
  // Replacing the running pack counts as activating it; otherwise the runtime would go on with the
  // old dataset.
  entry.is_active = activate || local_id == active_id;

  // The pack goes to disk before the index, so a failed write here leaves the index without an
  // entry for a pack that was not stored.
  auto written = files::write_atomic(pack_file_path(store, local_id), json::to_pretty(pack));
  if (!written) return fail(format("Failed writing leveling pack: {}", written.error()));

  auto same = std::find_if(index.begin(), index.end(), [&](const LevelingPackSummary& e) { return e.id == local_id; });
  if (same != index.end()) {
    *same = entry;
  } else {
    // New packs go to the front, while a replaced one keeps its place in the list.
    index.insert(index.begin(), entry);
  }
  if (auto saved = guide_save_pack_index(store, index); !saved) return fail(std::move(saved.error()));
  index_lock.reset();  // activation takes the guide lock; no lock is held while taking another

  if (entry.is_active) {
    auto activated = guide_activate_pack(runtime, store, client, local_id);
    // The pack and its index entry are already saved at this point, so a failed switch is reported
    // but does not undo the store.
    if (!activated) return fail(std::move(activated.error()));
  }
  return entry;
}

}  // namespace

// ------------------------------------------------------------------- files and share codes

std::string custom_pack_id(std::string_view text) {
  std::string slug = pack_id_slug(text);
  return slug_needs_fallback(slug) ? generated_pack_id() : slug;
}

// An id qualifies when making a slug of it changes nothing: "my-pack" passes, "My Pack" and "-a"
// do not. The built-in id passes as well although it has no pack file, so callers that go on to a
// file test for it separately.
bool is_storable_pack_id(std::string_view id) {
  if (id == kBuiltinGuidePackId) return true;
  return !id.empty() && !is_reserved_pack_id(id) && pack_id_slug(id) == id;
}

// Compact JSON, then gzip, then base64 behind the prefix; parse_pack_input undoes these in reverse
// order.
Result<std::string> encode_pack_share_code(const LevelingPackFile& pack) {
  const std::string text = json::to_compact(pack);
  auto packed = gzip_compress(text, 9);
  if (!packed) {
    const std::string& why = packed.error();
    // The text before the colon tells which stage failed, and 8 is the length of "finish: ".
    if (why.starts_with("finish: ")) return fail(format("Failed finalizing share code: {}", why.substr(8)));
    return fail(format("Failed compressing share code: {}", why.substr(why.find(": ") + 2)));
  }
  return format("{}{}", kPackShareCodePrefix, base64_encode(*packed));
}

// Drops the generated-id flag. Input meant to be stored goes through guide_import_pack_input,
// which passes the flag on.
Result<LevelingPackFile> guide_parse_pack_input(std::string_view input) {
  auto parsed = parse_pack_input(input);
  if (!parsed) return fail(std::move(parsed.error()));
  return std::move(parsed->file);
}

Result<Json> serialize_leveling_pack_file_value(const LevelingPackFile& pack) {
  return with_sorted_keys(json::to_value(pack));
}

// ---------------------------------------------------------------------------------- store

fs::path leveling_packs_dir(const Store& store) { return data_dir(store) / "leveling_packs"; }

std::vector<LevelingPackSummary> guide_load_pack_index(const Store& store) {
  LoadedFile<std::vector<LevelingPackSummary>> loaded = load_pack_index(store);
  if (!loaded.unreadable && !loaded.value.empty()) return std::move(loaded.value);
  std::error_code error;
  // An index that exists and reads as empty means there are no packs, and it is taken at its word
  // instead of being rebuilt from files left in the folder.
  if (!loaded.unreadable && fs::exists(pack_index_path(store), error)) return {};
  // An index that does not read (kept aside when the next save replaces it), or none beside
  // pack files (a store stopped between its pack and its index): the packs stay listed.
  return index_from_pack_files(store);
}

// Call this while holding the index lock, with a list read under that same lock, since it replaces
// the whole file.
Status guide_save_pack_index(const Store& store, const std::vector<LevelingPackSummary>& list) {
  if (auto made = ensure_packs_dir(store); !made) return made;
  // An unreadable index is set aside before it is overwritten, and if that fails nothing is
  // written.
  if (load_pack_index(store).unreadable) {
    if (auto kept = keep_unreadable_aside(pack_index_path(store), "Failed writing pack index"); !kept) return kept;
  }
  auto written = files::write_atomic(pack_index_path(store), json::to_pretty(list));
  if (!written) return fail(format("Failed writing pack index: {}", written.error()));
  return {};
}

void drop_pack_by_id(std::vector<LevelingPackSummary>& list, std::string_view id) {
  std::erase_if(list, [&](const LevelingPackSummary& entry) { return entry.id == id; });
}

LevelingPackList guide_list_packs(const GuideRuntime& runtime, const Store& store) {
  LevelingPackList list;
  list.active_pack_id = guide_active_pack(runtime).id;
  list.packs.push_back(builtin_summary(store, list.active_pack_id == kBuiltinGuidePackId));
  for (LevelingPackSummary& entry : guide_load_pack_index(store)) {
    // The built-in pack is already in the list, so an entry claiming its id would show it twice.
    if (entry.id == kBuiltinGuidePackId || !is_storable_pack_id(entry.id)) continue;
    if (!regular_file_exists(pack_file_path(store, entry.id))) continue;
    entry.is_builtin = false;
    // Worked out from the runtime, because switching packs does not rewrite the flag stored in the
    // index.
    entry.is_active = entry.id == list.active_pack_id;
    list.packs.push_back(std::move(entry));
  }
  return list;
}

Result<LevelingPackFile> guide_load_pack(const GuideRuntime& runtime, const Store& store,
                                         const std::optional<std::string>& pack_id) {
  std::string id = pack_id ? trimmed(*pack_id) : std::string();
  // No id and a blank id both mean the running pack.
  if (id.empty()) id = guide_active_pack(runtime).id;
  // There is no pack file for the built-in id; what comes back is the copy meant for editing, with
  // a different id in its header.
  if (id == kBuiltinGuidePackId) return builtin_template(store);
  if (!is_storable_pack_id(id)) return fail(not_found(id));
  auto text = files::read_file(pack_file_path(store, id), kMaxPackFileBytes);
  if (!text) return fail(not_found(id));
  auto file = json::from_text<LevelingPackFile>(*text);
  if (!file) return fail(format("Invalid leveling pack JSON: {}", file.error()));
  return std::move(*file);
}

Result<std::string> guide_export_pack_json(const GuideRuntime& runtime, const Store& store,
                                           const std::optional<std::string>& pack_id) {
  auto pack = guide_load_pack(runtime, store, pack_id);
  if (!pack) return fail(std::move(pack.error()));
  return json::to_pretty(*pack);
}

Result<std::string> guide_encode_share_code(const GuideRuntime& runtime, const Store& store,
                                            const std::optional<std::string>& pack_id) {
  auto pack = guide_load_pack(runtime, store, pack_id);
  if (!pack) return fail(std::move(pack.error()));
  return encode_pack_share_code(*pack);
}

// Prepares the dataset, swaps progress and saves the state under the lock, then updates the
// runtime and the game's files. A blank id means the built-in pack. Failures up to the saved state
// return before the runtime is touched, so the guide keeps running on the pack it had.
Result<LevelingPackList> guide_activate_pack(GuideRuntime& runtime, const Store& store,
                                             const std::optional<WowClient>& client, std::string_view pack_id) {
  std::string new_id = trimmed(pack_id);
  if (new_id.empty()) new_id = std::string(kBuiltinGuidePackId);

  // The new pack is made ready before any lock is taken.
  LoadedGuideDataset dataset;
  std::string name;
  if (new_id == kBuiltinGuidePackId) {
    dataset = load_builtin_dataset(data_dir(store));
    name = std::string(kBuiltinGuidePackName);
  } else {
    auto pack = guide_load_pack(runtime, store, new_id);
    if (!pack) return fail(std::move(pack.error()));
    // Moves out just the dataset; the header is still read below for its id and name.
    dataset.dataset = prepare_pack_dataset(std::move(pack->dataset));
    dataset.source = format("pack:{}", pack->pack.id);
    name = pack->pack.name;
  }

  {
    auto lock = lock_guide_progress(runtime, store);
    if (!lock) return fail(std::move(lock.error()));
    // What a switch killed on the way left beside pack_progress.json.
    files::recover_writer_temporaries(leveling_packs_dir(store));
    GuidePersistedState state = guide_load_state(store);
    // A state that names no pack was running the built-in one, so its progress is filed under that
    // id.
    const std::string old_id = state.active_pack_id.value_or(std::string(kBuiltinGuidePackId));
    // Activating the running pack again leaves progress and undo history alone but still reloads
    // the dataset, which is what store_pack needs after replacing that pack.
    if (old_id != new_id) {
      LoadedFile<PackProgressMap> loaded = load_pack_progress(store);
      PackProgressMap& map = loaded.value;
      const std::uint64_t now = guide_unix_now();
      for (GuideCharacterRecord& character : state.characters) {
        auto& packs = map[character.id];
        // Going from "a" to "b" files the current statuses under "a" and brings in those last kept
        // for "b", or none. Switching back restores "a" as it was left.
        packs[old_id] = character.progress;
        auto stored = packs.find(new_id);
        character.progress = stored != packs.end() ? stored->second : GuideStatusMap{};
        // The undo and redo entries belong to the old pack's progress and would be applied to the
        // new one.
        character.history.clear();
        character.redo_history.clear();
        // The game takes this progress instead of writing its older one back.
        character.updated_at = now;
      }
      // The other packs' progress lives only here: without it nothing is switched.
      if (loaded.unreadable) {
        auto kept = keep_unreadable_aside(pack_progress_path(store), "Failed saving pack progress");
        if (!kept) return fail(std::move(kept.error()));
      }
      Status saved = ensure_packs_dir(store);
      // Written before the state. If the state is then not saved, it still names the old pack with
      // its progress in place, and the next switch writes that pack's map entry again.
      if (saved) saved = files::write_atomic(pack_progress_path(store), json::to_compact(map));
      if (!saved) return fail(format("Failed saving pack progress: {}", saved.error()));
    }
    state.active_pack_id = new_id;
    if (auto saved = guide_save_state(store, state); !saved) return fail(std::move(saved.error()));
  }

  // The dataset is replaced as a whole behind a pointer to const, so the loaded one is not edited
  // in place.
  runtime.set_dataset(std::make_shared<const LoadedGuideDataset>(std::move(dataset)));
  runtime.set_active_pack(GuidePackRef{new_id, std::move(name)});
  // The switch is already saved, so a failure to write the Lua files does not turn it into an
  // error. It comes after the runtime update because the writer is given the runtime.
  if (auto folder = installed_guide_folder(client)) (void)guide_write_lua_files(runtime, *folder, store);
  return guide_list_packs(runtime, store);
}

Result<LevelingPackSummary> guide_store_pack(GuideRuntime& runtime, const Store& store,
                                             const std::optional<WowClient>& client, LevelingPackFile pack,
                                             bool activate) {
  // The id comes from the caller's pack, so an existing pack with that id is replaced.
  return store_pack(runtime, store, client, std::move(pack), activate, false);
}

Result<LevelingPackSummary> guide_import_pack_input(GuideRuntime& runtime, const Store& store,
                                                    const std::optional<WowClient>& client,
                                                    std::string_view raw_input, bool activate) {
  auto parsed = parse_pack_input(raw_input);
  if (!parsed) return fail(std::move(parsed.error()));
  return store_pack(runtime, store, client, std::move(parsed->file), activate, parsed->generated_id);
}

Result<LevelingPackList> guide_delete_pack(GuideRuntime& runtime, const Store& store,
                                           const std::optional<WowClient>& client, std::string_view pack_id) {
  const std::string id = trimmed(pack_id);
  if (id == kBuiltinGuidePackId) return fail("The official built-in leveling pack cannot be deleted.");
  if (!is_storable_pack_id(id)) return fail(not_found(id));
  {
    // Made first because the index lock is taken for a path inside this folder.
    if (auto made = ensure_packs_dir(store); !made) return fail(std::move(made.error()));
    auto lock = lock_pack_index(runtime, store);
    if (!lock) return fail(std::move(lock.error()));
    std::error_code error;
    // A file that is already gone is no error, and the index entry is still dropped below.
    fs::remove(pack_file_path(store, id), error);
    // The index lives in the same folder: its rewrite flushes the folder, and with it the
    // removal of the pack's file.
    std::vector<LevelingPackSummary> index = guide_load_pack_index(store);
    drop_pack_by_id(index, id);
    if (auto saved = guide_save_pack_index(store, index); !saved) return fail(std::move(saved.error()));
  }
  // The index lock ended with the block above, as activation takes the guide lock. The switch
  // files the deleted pack's progress under its id, so storing and activating a pack with that id
  // later brings it back.
  if (guide_active_pack(runtime).id == id) return guide_activate_pack(runtime, store, client, kBuiltinGuidePackId);
  return guide_list_packs(runtime, store);
}

// Copies the published details into the pack file and its index entry. The server id written here
// is how store_pack later recognises the pack as this local one.
Status guide_record_pack_publish(GuideRuntime& runtime, const Store& store, std::string_view local_pack_id,
                                 const PackPublishRecord& record) {
  if (local_pack_id == kBuiltinGuidePackId) return {};
  const std::string id = trimmed(local_pack_id);
  auto pack = guide_load_pack(runtime, store, id);
  if (!pack) return fail(std::move(pack.error()));
  const std::uint64_t now = guide_unix_now();
  // Generic because the pack header and the index entry are different types that share these
  // member names; both get the same time.
  const auto apply = [&](auto& target) {
    target.server_id = record.server_id;
    target.author = record.author;
    target.version = record.version;
    target.name = record.name;
    target.tagline = record.tagline;
    target.description = record.description;
    target.flavor = record.flavor;
    target.faction = record.faction;
    target.tags = record.tags;
    target.updated_at = now;
  };
  apply(pack->pack);
  (void)files::write_atomic(pack_file_path(store, id), json::to_pretty(*pack));
  if (auto lock = lock_pack_index(runtime, store)) {
    std::vector<LevelingPackSummary> index = guide_load_pack_index(store);
    auto entry = std::find_if(index.begin(), index.end(), [&](const LevelingPackSummary& e) { return e.id == id; });
    if (entry != index.end()) {
      apply(*entry);
      (void)guide_save_pack_index(store, index);
    }
  }
  GuidePackRef active = guide_active_pack(runtime);
  // The runtime keeps its own copy of the name, which would otherwise stay the old one until the
  // next switch.
  if (active.id == id) runtime.set_active_pack(GuidePackRef{active.id, record.name});
  return {};
}

// Reads the saved active pack without changing the saved state. The result is empty when the id is
// missing, blank, built-in or unusable, or when its file does not read as a pack with steps.
std::optional<RestoredPack> restore_active_pack(const Store& store) {
  const GuidePersistedState state = guide_load_state(store);
  if (!state.active_pack_id) return std::nullopt;
  const std::string id = trimmed(*state.active_pack_id);
  if (id.empty() || id == kBuiltinGuidePackId || !is_storable_pack_id(id)) return std::nullopt;
  auto text = files::read_file(pack_file_path(store, id), kMaxPackFileBytes);
  if (!text) return std::nullopt;
  auto file = json::from_text<LevelingPackFile>(*text);
  if (!file || file->dataset.steps.empty()) return std::nullopt;
  // The header's id names the pack from here on (and in the game's marker line).
  const std::string& header_id = file->pack.id;
  // The header can differ from the file name, so its id has to meet the same rule as the saved
  // one.
  if (header_id == kBuiltinGuidePackId || !is_storable_pack_id(header_id)) return std::nullopt;
  RestoredPack restored;
  restored.ref = GuidePackRef{header_id, file->pack.name};
  restored.dataset.source = format("pack:{}", header_id);
  restored.dataset.dataset = prepare_pack_dataset(std::move(file->dataset));
  return restored;
}

std::optional<fs::path> installed_guide_folder(const std::optional<WowClient>& client) {
  // The folder alone does not count as installed; its toc file must be there. Without it the
  // caller writes no guide files for that client.
  if (!client) return std::nullopt;
  fs::path folder = fs::path(client->addons_path) / kCompanionGuideFolder;
  if (!regular_file_exists(folder / kCompanionGuideToc)) return std::nullopt;
  return folder;
}

}  // namespace corvanthe
