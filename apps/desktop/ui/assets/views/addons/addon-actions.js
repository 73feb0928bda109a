// What the installed view and the packs screen share: provider labels, the tab row, the
// install action, the run of many installs with the sentence of its whole outcome, the clean
// step before an import or a clone, and the notes before a share code is used. No DOM here.
import { humanizeError } from '../../bridge.js';
import { addonRowId, cleanVersion, clientProgressKey, countWords, editionName, runParallel } from '../../shared.js';

export const PROVIDER_LABELS = {
  curse_forge: 'CurseForge',
  wow_interface: 'WoWI',
  tuk_ui: 'TukUI',
  git_hub: 'GitHub',
};

export function providerLabel(provider) {
  return PROVIDER_LABELS[provider] ?? 'Local';
}

export const hasText = (value) => value !== undefined && value !== null && String(value) !== '';

// The key of an add-on in exclusion maps: "{provider}:{externalId}".
export const addonKey = (provider, externalId) => `${provider}:${externalId}`;

// The row an install answers names its id by the provider's key ("curse_forge:1234"); in
// the installed list it takes the scan's form.
export const asInstalledRow = (addon) => ({ ...addon, id: addonRowId(addon.provider, addon.externalId) });

// The line under a screen's title: the client's name, then its AddOns folder.
export function clientLine(client) {
  if (!client) return '';
  const path = String(client.addonsPath ?? '').replace(/^\\\\\?\\/, '');
  return `${client.name} • ${path}`;
}

// The tab row of the add-on screens.
export function addonTabs(view, installedCount) {
  return [
    { id: 'installed', label: 'My Addons', count: installedCount, active: view === 'installed' },
    { id: 'search', label: 'Browse & Install', active: view === 'search' },
    { id: 'packs', label: 'Addon Packs', active: view === 'packs' },
  ];
}

export function installedText(addon) {
  const version = cleanVersion(addon?.installedVersion);
  return `Installed ${addon?.name ?? ''}${version ? ` (${version})` : ''}`;
}

// The rows after an install: the returned row replaces the one with the progress key's id
// or the same provider and external id (keeping a pin), else it joins the list.
export function mergeInstalledRow(rows, progressKey, installed) {
  const list = Array.from(rows ?? []);
  if (!installed) return list;
  const addon = asInstalledRow(installed);
  const at = list.findIndex(
    (row) =>
      (progressKey !== null && progressKey !== undefined && row.id === progressKey) ||
      (row.provider === addon.provider && hasText(row.externalId) && row.externalId === addon.externalId),
  );
  if (at < 0) return [...list, { ...addon, status: addon.pinned ? 'pinned' : 'up_to_date' }];
  const before = list[at];
  list[at] = { ...before, ...addon, status: before.pinned ? 'pinned' : 'up_to_date' };
  return list;
}

// The error line of a failed install: the add-on's name, when known, before the reason.
export function installFailureText(name, message) {
  return hasText(name) ? `${name}: ${message}` : String(message);
}

// The install action. `deps`: { api, shell, client, setBusy(key, busy), markInstalled(provider, externalId) }.
// Answers true when the add-on was installed; never rejects, so a runner goes through its
// whole list. Not quiet: a toast and a rescan with the remote check. A failure goes to the
// error line, named after `name` when given, and to `onFail(message)`; a quiet install (one
// of a runner's) leaves the error line alone when it starts, so an earlier failure of the
// same run stays readable.
export function createInstallAction(deps) {
  return async ({ provider, externalId, fileId = null, progressKey = null, quiet = false, name = null, onFail = null }) => {
    const { api, shell, client } = deps;
    deps.setBusy?.(progressKey, true);
    if (!quiet) shell.beginAction();
    try {
      const addon = await api.installAddon(client, provider, externalId, fileId ?? null, clientProgressKey(client, progressKey));
      if (shell.selectedClient()?.id === client.id) {
        shell.setInstalled(mergeInstalledRow(shell.state.installed, progressKey, addon));
      }
      deps.markInstalled?.(provider, externalId);
      if (!quiet) {
        shell.showStatus(installedText(addon));
        await shell.fullRescan();
      }
      return true;
    } catch (error) {
      const message = String(error?.message ?? error);
      shell.showStatus(installFailureText(name, message), true);
      onFail?.(message);
      return false;
    } finally {
      deps.setBusy?.(progressKey, false);
    }
  };
}

// Rows that no source can put back: local folders and rows without an external id.
export function unrecoverableRows(rows) {
  return (rows ?? []).filter((row) => row.provider === 'local' || !hasText(row.externalId));
}

export function cleanConfirmText(count, clientName) {
  return `${countWords(count, 'local addon')} in ${clientName} cannot be reinstalled from any source and will be deleted for good. Continue?`;
}

// The clean step of an import or a clone: one confirmation when local add-ons would go
// (declining stops the action), a snapshot when the settings ask for one (its failure is
// ignored), then every row uninstalled one after another. Answers true when the action may
// go on; a failed uninstall stops it with the message in the error line.
export async function clearBeforeInstall({ api, shell, client, rows, label, verb, confirm }) {
  const lost = unrecoverableRows(rows).length;
  if (lost > 0 && !(await confirm(cleanConfirmText(lost, client.name)))) return false;
  if (shell.state.settings?.autoBackupWtf && typeof api.createWtfBackup === 'function') {
    try {
      await api.createWtfBackup(client, label);
      await shell.refreshBackups(client);
    } catch {
      // the action goes on without the snapshot
    }
  }
  shell.showStatus(`Removing ${countWords(rows.length, 'existing addon')} before ${verb}...`);
  for (const row of rows) {
    try {
      await api.uninstallAddon(client, row.provider, hasText(row.externalId) ? row.externalId : null, row.folders ?? []);
    } catch (error) {
      shell.showStatus(String(error?.message ?? error), true);
      return false;
    }
  }
  return true;
}

// Installs each add-on quietly (at most eight at a time), each under its own progress key
// (an entry's `progressKey`, else its My Addons row id) and with its `fileId` (else the
// latest release), and answers the whole outcome: { total, installed, failed }, `failed`
// listing in list order each add-on that was not installed once, with the first line of its
// first reason worded for the user. `each(addon, ok)` hears every attempt as it ends.
export async function installAll(install, addons, { each = null } = {}) {
  const list = Array.from(addons ?? []);
  const reasons = new Array(list.length).fill(undefined);
  let installed = 0;
  await runParallel(list, async (addon, index) => {
    let reason = '';
    const ok = await install({
      provider: addon.provider,
      externalId: addon.externalId,
      fileId: addon.fileId ?? null,
      progressKey: addon.progressKey ?? addonRowId(addon.provider, addon.externalId),
      quiet: true,
      name: addon.name ?? null,
      onFail: (message) => {
        reason = message;
      },
    });
    if (ok) installed += 1;
    else reasons[index] = reason;
    each?.(addon, ok);
  });
  const failed = [];
  const named = new Set();
  list.forEach((addon, index) => {
    if (reasons[index] === undefined) return;
    const key = addonKey(addon.provider, addon.externalId);
    if (named.has(key)) return;
    named.add(key);
    failed.push({ name: hasText(addon.name) ? addon.name : String(addon.externalId), reason: humanizeError(firstLine(reasons[index])) });
  });
  return { total: list.length, installed, failed };
}

const firstLine = (text) => String(text ?? '').split('\n').map((line) => line.trim()).find(Boolean) ?? '';

// How a run of installs ended, in its flow's words. `sentence(count)` makes the flow's line
// from a count text: "3 addons" when every add-on was installed ("Cloned 3 addons into
// Classic Era"), else "2 of 3 addons", and then each failed add-on follows with its reason,
// one a line. `{ text, isError }`: an error whenever an add-on failed, so the names stay
// until dismissed and a run where none was installed never reads as a success.
export function outcomeMessage(outcome, sentence) {
  const { total, installed, failed } = outcome;
  if (!failed.length) return { text: sentence(countWords(installed)), isError: false };
  const head = sentence(`${installed.toLocaleString()} of ${countWords(total)}`);
  return { text: `${head}\n${failureLines(failed)}`, isError: true };
}

// Each failed add-on of a run with its reason, one a line.
export const failureLines = (failed) => failed.map((f) => `${f.name}: ${f.reason}`).join('\n');

// Shows the outcome in the toast. The reasons are worded already, so the whole text is not
// read again for a failure's words: a name or one reason never stands for the whole run.
export function tellOutcome(shell, outcome, sentence) {
  const { text, isError } = outcomeMessage(outcome, sentence);
  shell.showStatus(text, isError, { worded: true });
}

// The share-code format this program writes.
export const SHARE_CODE_VERSION = 1;

// What to tell before a share code is used in `client`, one sentence each (none: go on): a
// code of a later format version, or one made for another game edition. `saving`: the code
// becomes a pack card (listed only under clients of its edition) rather than being installed.
export function shareCodeNotes(pack, client, { saving = false } = {}) {
  const notes = [];
  const version = Number(pack?.version);
  if (Number.isFinite(version) && version > SHARE_CODE_VERSION) {
    notes.push(`This share code was made by a newer version of Corvanthe (format ${version}); parts of it may not be read as meant.`);
  }
  const made = editionName(pack?.flavor);
  const here = editionName(client?.flavor);
  if (made !== here) {
    const edition = made ?? 'another game edition';
    notes.push(
      saving
        ? `This pack was made for ${edition}: it will be listed under ${made ? `${made} clients` : 'the clients of that edition'}, not under ${client?.name}.`
        : `This share code was made for ${edition}, not ${here ?? client?.name}; its addons may not work in ${client?.name}.`,
    );
  }
  return notes;
}
