// The application update in three roads, in order: the program's signed self-update (the
// updater plug-in), an interface bundle ("check_ota_ui_update") and the latest GitHub
// release ("check_github_app_update"), which is only offered for download in the browser.

export const UPDATER_PROGRESS_EVENT = 'updater://progress';

// The release host's answer to a rate-limited check (403 or 429): it tells the user what to
// do, so it is the reason given over any other road's failure.
export const RATE_LIMIT_TEXT = 'GitHub rate limit reached. Please wait a minute and try again.';

const reasonOf = (error) => String(error?.message ?? error ?? '');

// The most telling of the roads' failures: a rate limit, else the first road's reason.
export function tellingFailure(failures) {
  return failures.find((error) => reasonOf(error) === RATE_LIMIT_TEXT) ?? failures[0] ?? null;
}

const isWindows = (win) => /win/i.test(`${win?.navigator?.userAgent ?? ''} ${win?.navigator?.platform ?? ''}`);

// `framework`: { invoke, listen, plugin } as the bridge has it.
export function createAppUpdater(framework, { win = globalThis.window, reload = () => win?.location?.reload() } = {}) {
  // The first road that reports an update; a road that fails is passed over. With no offer,
  // the check failed (with the most telling failed road's reason) only when no road answered: one
  // road that answered "nothing newer" makes it "up to date". The updater's empty answer is
  // no answer: it gives the same one when it has no key to check with.
  async function checkAppUpdate() {
    const roads = [
      [() => framework.plugin('updater', 'check', {}), (u) => (u && u.version ? { version: u.version, kind: 'binary_ota', update: u } : null), false],
      [() => framework.invoke('check_ota_ui_update', {}), (u) => (u ? { version: u.version, kind: 'ota_ui', update: u } : null), true],
      [() => framework.invoke('check_github_app_update', {}), (u) => (u ? { version: u.latestVersion, kind: 'fallback', update: u } : null), true],
    ];
    const failures = [];
    let answered = 0;
    for (const [ask, offerOf, emptyIsAnswer] of roads) {
      let update;
      try {
        update = await ask();
      } catch (error) {
        failures.push(error);
        continue;
      }
      const offer = offerOf(update);
      if (offer) return offer;
      if (emptyIsAnswer) answered += 1;
    }
    if (answered === 0 && failures.length) throw tellingFailure(failures);
    return null;
  }

  async function installAppUpdate(offer, onProgress = () => {}) {
    if (!offer) return;
    if (offer.kind === 'ota_ui') {
      onProgress(50);
      await framework.invoke('install_ota_ui_update', {});
      onProgress(100);
      reload();
      return;
    }
    if (offer.kind === 'binary_ota') {
      let total = 0;
      let received = 0;
      let unlisten = () => {};
      try {
        const stop = await framework.listen(UPDATER_PROGRESS_EVENT, (payload) => {
          if (payload?.event === 'Started') {
            total = Number(payload.contentLength) || 0;
            received = 0;
            onProgress(0);
          } else if (payload?.event === 'Progress') {
            received += Number(payload.chunkLength) || 0;
            if (total > 0) onProgress(Math.min(99, Math.round((received / total) * 100)));
          } else if (payload?.event === 'Finished') {
            onProgress(100);
          }
        });
        if (typeof stop === 'function') unlisten = stop;
      } catch {
        // installs without progress
      }
      try {
        await framework.plugin('updater', 'download_and_install', {});
      } finally {
        unlisten();
      }
      if (!isWindows(win)) await framework.plugin('process', 'restart', {});
      return;
    }
    const update = offer.update ?? {};
    await framework.plugin('opener', 'open_url', { url: update.downloadUrl || update.releaseUrl });
  }

  return { checkAppUpdate, installAppUpdate };
}
