/*
 * Loads the state under the progress lock, lets the caller's function edit it and saves if told
 * to; syncing and the rebuilt answer come after the lock's block.
 */
#pragma once
#include "guide/guide_state.hpp"
#include "guide/lua_files.hpp"
#include "guide/runtime.hpp"

namespace corvanthe {

template <class Change>
GuideAnswer guide_change(GuideRuntime& runtime, const Store& store, const OptClient& client, GuideSync sync, Change&& change) {
  bool saved = false;
  {
    auto lock = lock_guide_progress(runtime, store);
    if (!lock) return fail(lock.error());
    GuidePersistedState state = guide_load_state(store);
    // The edits touch only this loaded copy, so an error or a false answer discards them.
    Result<bool> save = change(state);
    if (!save) return fail(save.error());
    if (*save) {
      if (auto written = guide_save_state(store, state); !written) return fail(written.error());
      saved = true;
    }
  }
  if (sync == GuideSync::Always || (sync == GuideSync::WhenSaved && saved)) guide_sync_companion_files(runtime, store, client);
  return guide_state(runtime, store, client, std::nullopt);
}

}  // namespace corvanthe
