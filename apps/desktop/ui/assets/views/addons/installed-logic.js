// The installed view's rules as plain functions: the filter and its chips, the header
// buttons, the empty states, what a row shows, and the long actions (Update All, share
// import, clone) over injected commands. The DOM side is installed.js.
import { cleanVersion, countWords, initials, isAddonInstalled } from '../../shared.js';
import { progressBar } from '../../shell/logic.js';
import { addonKey, clearBeforeInstall, failureLines, hasText, installAll, installFailureText, providerLabel, shareCodeNotes, tellOutcome } from './addon-actions.js';

export const FILTER_PLACEHOLDER = 'Filter installed addons by name, author, or folder...';
export const FILTER_CHIPS = [
  { id: 'updates', label: 'Updates Available' },
  { id: 'pinned', label: 'Pinned' },
  { id: 'local', label: 'Local / Untracked' },
];

const isUpdate = (row) => row?.status === 'update_available' && !row.pinned;

function chipMatches(chip, row) {
  if (chip === 'updates') return isUpdate(row);
  if (chip === 'pinned') return Boolean(row.pinned);
  if (chip === 'local') return row.provider === 'local';
  return false;
}

// The rows shown, in the scan's order.
export function filterRows(rows, text, chips = new Set()) {
  const needle = String(text ?? '').trim().toLowerCase();
  return (rows ?? []).filter((row) => {
    if (needle) {
      const haystack = [row.name, row.author, ...(row.folders ?? [])].map((v) => String(v ?? '')).join(' ').toLowerCase();
      if (!haystack.includes(needle)) return false;
    }
    if (chips.size === 0) return true;
    for (const chip of chips) if (chipMatches(chip, row)) return true;
    return false;
  });
}

export function updateCount(rows) {
  return (rows ?? []).filter(isUpdate).length;
}

// The rows Update All installs: an update, not pinned, with an external id.
export function updateTargets(rows) {
  return (rows ?? []).filter((row) => isUpdate(row) && hasText(row.externalId));
}

// The main header button: Update All when there is something to update, else a scan.
export function headerAction(rows, scanning, canUpdate = true) {
  const count = updateCount(rows);
  if (count > 0 && canUpdate) return { kind: 'updateAll', label: `Update All (${count})`, disabled: scanning };
  return { kind: 'scan', label: scanning ? 'Scanning...' : 'Scan for Updates', disabled: scanning };
}

export function toolsLabel(issues) {
  const n = (issues ?? []).length;
  return n ? `Tools (${n})` : 'Tools';
}

// The Tools menu; entries whose commands are missing are left out.
export function toolsMenu(issues, has) {
  const n = (issues ?? []).length;
  const entries = [{ id: 'scan', label: 'Scan for Updates' }];
  if (has('installLocalZip') && has('pickZipFile')) entries.push({ id: 'zip', label: 'Install from .zip...' });
  if (has('exportAddonList') || has('parseAddonPack')) entries.push({ id: 'share', label: 'Share / Import List' });
  if (has('scanAddonHealth')) entries.push({ id: 'doctor', label: n ? `Folder Doctor (${n})` : 'Folder Doctor' });
  return entries;
}

// What the list area shows instead of rows, or null when rows are shown.
export function emptyState(rows, shown, scanning) {
  if (!(rows ?? []).length) {
    if (scanning) {
      return { title: 'Scanning Interface/AddOns...', text: 'Checking installed folders and remote versions.' };
    }
    return {
      title: 'No addons installed yet',
      text: 'Head over to Browse & Install to add your favorite WoW addons.',
      button: { id: 'browse', label: 'Browse Addons' },
    };
  }
  if (!(shown ?? []).length) {
    return {
      title: 'No installed addons match your filter',
      text: `Clear your search or filter selection to see all ${rows.length.toLocaleString()} installed addons.`,
      button: { id: 'reset', label: 'Reset Filters' },
    };
  }
  return null;
}

const PILLS = { pinned: 'Pinned', up_to_date: 'Up to date', update_available: 'Update available' };

// The latest version follows an arrow only when it differs and the scan did not find the
// row current: CurseForge names a file "Name-1.0.zip" where the install recorded "Name 1.0",
// and an up-to-date row must not read like an update.
export function versionLine(row) {
  const installed = cleanVersion(row.installedVersion);
  const latest = cleanVersion(row.latestVersion);
  let line = installed || 'Installed';
  if (latest && latest !== installed && row.status !== 'up_to_date') line += ` → ${latest}`;
  const folders = (row.folders ?? []).length;
  if (folders > 1) line += ` • ${folders} folders`;
  return line;
}

// Everything one row shows. `has(name)` tells whether a command wrapper exists.
export function rowModel(row, { progress = {}, busy = false, has = () => true } = {}) {
  const remote = hasText(row.externalId) && row.provider !== 'local';
  const buttons = [];
  if (has('installAddon') && isUpdate(row) && hasText(row.externalId)) {
    buttons.push({ id: 'update', label: busy ? 'Updating...' : 'Update', primary: true });
  }
  if (has('rollbackAddon') && row.hasRollback && hasText(row.externalId)) {
    buttons.push({ id: 'rollback', icon: 'undo', title: 'Roll back to previous version' });
  }
  if (has('togglePinAddon') && remote) {
    buttons.push({
      id: 'pin',
      icon: row.pinned ? 'lock' : 'pin',
      title: row.pinned ? 'Unpin version (allow updates)' : 'Pin version (ignore updates)',
    });
  }
  if (has('uninstallAddon')) buttons.push({ id: 'uninstall', icon: 'trash', title: 'Uninstall addon' });
  return {
    id: row.id,
    name: row.name,
    thumbnail: hasText(row.thumbnailUrl) ? row.thumbnailUrl : null,
    initials: initials(row.name),
    provider: providerLabel(row.provider),
    pill: PILLS[row.status] ?? null,
    version: versionLine(row),
    progress: progressBar(progress[row.id]),
    clickable: remote,
    detailsTab: row.status === 'update_available' ? 'changelog' : 'description',
    buttons: buttons.map((b) => ({ ...b, disabled: busy })),
  };
}

// ---------------------------------------------------------------------------------------
// Texts

export const updatingStartText = (total) => `Updating 0/${total.toLocaleString()} addons in parallel…`;
export const updatingProgressText = (done, total, name) =>
  `Updating addons… ${done.toLocaleString()}/${total.toLocaleString()} done (${name} updated)`;
export const updatedText = (count) => `Updated ${countWords(count)}`;
// The end of a run with failures: how many were updated, then each failed add-on with its
// reason, one a line.
export function updateFailuresText(updated, failures) {
  return `${updatedText(updated)}; ${countWords(failures.length, 'update')} failed:\n${failureLines(failures)}`;
}
export const pinnedText = (name, pinned) => (pinned ? `Pinned ${name} (skipped during Update All)` : `Unpinned ${name}`);
export const rollbackText = (name) => `Restored previous version of ${name} and pinned it`;
export const removedText = (name) => `Removed ${name}`;
export const cleanedText = (count) => `Removed ${countWords(count, 'unused folder')}`;

export function zipInstalledText(folders) {
  const list = Array.from(folders ?? []);
  const more = list.length > 1 ? ` (+${countWords(list.length - 1, 'other folder')})` : '';
  return `Installed ${list[0] ?? 'addon'}${more} from .zip`;
}

export const EMPTY_CODE_TEXT = "That share code doesn't contain any downloadable addons.";
export const CLONE_NEEDS_TWO = 'Need at least two detected WoW clients to clone between.';

export function importButtonLabel(clean, busy) {
  if (busy) return clean ? 'Cleaning & Importing...' : 'Importing...';
  return clean ? 'Clear & Import All' : 'Import & Install All';
}

export function cloneButtonLabel(count, clean, busy) {
  if (busy) return 'Cloning...';
  return clean ? `Clear & Clone (${count})` : `Clone Selected (${count})`;
}

// ---------------------------------------------------------------------------------------
// Clone

export function cloneSources(clients, selectedId) {
  return (clients ?? []).filter((c) => c.id !== selectedId);
}

// The source rows worth cloning: from a source, with an external id.
export function cloneCandidates(rows) {
  return (rows ?? []).filter((row) => row.provider !== 'local' && hasText(row.externalId));
}

// A box is ticked unless its flag says otherwise. With no flag yet: every add-on when the
// clean switch is on (the clean step removes what is there, so all of it must come back),
// else the add-ons the selected client lacks.
export function cloneTicked(addon, exclusions, installedRows, clean) {
  const flag = exclusions?.[addonKey(addon.provider, addon.externalId)];
  if (flag !== undefined) return !flag;
  return clean ? true : !isAddonInstalled(installedRows, addon.provider, addon.externalId);
}

export function clonePicks(candidates, exclusions, installedRows, clean) {
  return (candidates ?? []).filter((a) => cloneTicked(a, exclusions, installedRows, clean));
}

// ---------------------------------------------------------------------------------------
// Long actions. `deps`: { api, shell, client, install, confirm(text) -> Promise<boolean> }.

// Update All. Answers the number updated. Each failure shows as it happens; the run ends
// with every failed add-on and its reason in the error line.
export async function runUpdateAll({ api, shell, client, install }) {
  const targets = updateTargets(shell.state.installed);
  if (!targets.length) return 0;
  shell.beginAction();
  if (shell.state.settings?.autoBackupWtf && typeof api.createWtfBackup === 'function') {
    try {
      await api.createWtfBackup(client, 'pre-update');
      await shell.refreshBackups(client);
    } catch {
      // the update goes on without the snapshot
    }
  }
  const total = targets.length;
  shell.showStatus(updatingStartText(total));
  let done = 0;
  let updated = 0;
  const entries = targets.map((row) => ({
    provider: row.provider,
    externalId: row.externalId,
    name: row.name,
    fileId: row.latestFileId ?? null,
    progressKey: row.id,
  }));
  const outcome = await installAll(install, entries, {
    each: (row, ok) => {
      done += 1;
      if (ok) updated += 1;
      shell.showStatus(done < total ? updatingProgressText(done, total, row.name) : updatedText(updated));
    },
  });
  await shell.fullRescan();
  shell.showStatus(updatedText(outcome.installed));
  if (outcome.failed.length) {
    shell.showStatus(updateFailuresText(outcome.installed, outcome.failed), true, { worded: true });
  }
  return outcome.installed;
}

// One row's Update; answers whether it was installed. A failed update may have replaced the
// snapshot with the installed version, so a rescan tells whether a roll back is still
// offered; the rescan starts by clearing the error line, so the failure, named after the
// add-on, is shown again once it has ended.
export async function runRowUpdate({ shell, install }, row) {
  let reason = null;
  const ok = await install({
    provider: row.provider,
    externalId: row.externalId,
    fileId: row.latestFileId ?? null,
    progressKey: row.id,
    name: row.name,
    onFail: (message) => {
      reason = message;
    },
  });
  if (ok) return true;
  await shell.fullRescan();
  shell.showStatus(installFailureText(row.name, reason), true);
  return false;
}

// Import of a share code: answers 'parse-error' | 'empty' | 'declined' (the dialog stays
// open), or, after `accepted()` has closed the dialog, 'stopped' | 'done'. A code of a later
// format version or of another game edition is told first through `ask(notes)`, which
// answers whether the user goes on.
export async function runShareImport({ api, shell, client, install, confirm }, text, clean, accepted = () => {}, ask = async () => true) {
  shell.beginAction();
  let pack;
  try {
    pack = await api.parseAddonPack(text);
  } catch (error) {
    shell.showStatus(String(error?.message ?? error), true);
    return 'parse-error';
  }
  const entries = pack?.addons ?? [];
  if (!entries.length) {
    shell.showStatus(EMPTY_CODE_TEXT);
    return 'empty';
  }
  const notes = shareCodeNotes(pack, client);
  if (notes.length && !(await ask(notes))) return 'declined';
  accepted();
  if (clean) {
    const rows = Array.from(shell.state.installed ?? []);
    const go = await clearBeforeInstall({ api, shell, client, rows, label: 'pre-clean-import', verb: 'importing', confirm });
    if (!go) return 'stopped';
  }
  shell.showStatus(`Importing ${countWords(entries.length)}...`);
  const outcome = await installAll(install, entries);
  await shell.fullRescan();
  tellOutcome(shell, outcome, (count) => `Imported ${count}`);
  return 'done';
}

// The clone of the ticked add-ons of another client into the selected one.
export async function runClone({ api, shell, client, install, confirm }, picks, clean) {
  shell.beginAction();
  if (clean) {
    const rows = Array.from(shell.state.installed ?? []);
    const go = await clearBeforeInstall({ api, shell, client, rows, label: 'pre-clone', verb: 'cloning', confirm });
    if (!go) return 'stopped';
  }
  shell.showStatus(`Cloning ${countWords(picks.length)} into ${client.name}...`);
  const outcome = await installAll(install, picks);
  await shell.fullRescan();
  tellOutcome(shell, outcome, (count) => `Cloned ${count} into ${client.name}`);
  return 'done';
}
