// Rules of the backups screen ("WTF Backups & SavedVariables"): sizes, dates, counts, the
// rows that merge local snapshots with their cloud copies, the cloud banner, the computer
// pill, the confirmation dialog, the saved-variables summary and lines, and the actions.
// backups.js draws them.

export const SV_LINE_LIMIT = 120;
export const SV_METER_FLOOR = 3;
export const BLOATED_BYTES = 5 * 1024 * 1024;

export function formatSize(bytes) {
  const n = Number(bytes) || 0;
  if (n >= 1048576) return `${(n / 1048576).toFixed(1)} MB`;
  if (n >= 1024) return `${Math.round(n / 1024)} KB`;
  return `${n} B`;
}

export function formatDate(seconds, locale) {
  const n = Number(seconds) || 0;
  if (n <= 0) return 'Unknown date';
  return new Date(n * 1000).toLocaleString(locale);
}

export function countText(n, word, locale) {
  return `${Number(n).toLocaleString(locale)} ${n === 1 ? word : `${word}s`}`;
}

// Short names of the editions, where a cloud copy's edition is named.
export function flavorShortLabel(flavor) {
  switch (flavor) {
    case 'retail':
    case 'retail_ptr':
    case 'retail_beta':
      return 'Retail';
    case 'classic':
    case 'classic_ptr':
      return 'Mists of Pandaria';
    case 'classic_era':
      return 'Classic Era';
    case 'classic_anniversary':
      return 'Burning Crusade';
    default:
      return 'WoW Forever';
  }
}

const lower = (text) => String(text ?? '').toLowerCase();
// A time above 0, else 0 (unknown).
const known = (seconds) => (Number(seconds) > 0 ? Number(seconds) : 0);

// The cloud copies of the client's edition (by flavour, or by edition folder ignoring case).
export function clientCopies(cloud, client) {
  if (!client) return [];
  return (cloud ?? []).filter((c) => c.flavor === client.flavor || lower(c.flavorDir) === lower(client.flavorDir));
}

// Local snapshots paired with their cloud copies, then the unpaired copies of the scope;
// newest first, equal times in the order they were added.
export function mergeRows(local, cloud, client, scope = 'client') {
  const copies = cloud ?? [];
  const byId = new Map();
  const byFlavorSha = new Map();
  const bySha = new Map();
  for (const copy of copies) {
    byId.set(copy.id, copy);
    if (copy.sha256) {
      byFlavorSha.set(`${copy.flavor}:${copy.sha256}`, copy);
      if (!bySha.has(copy.sha256)) bySha.set(copy.sha256, copy);
    }
  }
  const used = new Set();
  const rows = [];
  for (const snapshot of local ?? []) {
    let copy = null;
    if (snapshot.cloudId && byId.has(snapshot.cloudId)) copy = byId.get(snapshot.cloudId);
    else if (snapshot.sha256) copy = byFlavorSha.get(`${client?.flavor}:${snapshot.sha256}`) ?? bySha.get(snapshot.sha256) ?? null;
    if (copy) used.add(copy);
    rows.push({ key: `local:${snapshot.id}`, local: snapshot, cloud: copy, createdAt: known(snapshot.createdAt) || known(copy?.originalTs) });
  }
  const shown = scope === 'all' ? copies : clientCopies(copies, client);
  for (const copy of shown) {
    if (used.has(copy)) continue;
    rows.push({ key: `cloud:${copy.id}`, local: null, cloud: copy, createdAt: known(copy.originalTs) || known(copy.uploadedAt) });
  }
  return rows.map((row, index) => ({ row, index }))
    .sort((a, b) => b.row.createdAt - a.row.createdAt || a.index - b.index)
    .map(({ row }) => row);
}

// Local snapshots as rows, without cloud copies.
export function snapshotRows(local) {
  return mergeRows(local, [], null, 'client');
}

// The local snapshots of the rows that have no cloud copy, in row order.
export function unsyncedSnapshots(rows) {
  return rows.filter((row) => row.local && !row.cloud).map((row) => row.local);
}

// A cloud-only copy of another edition than the client's.
export function isOtherEdition(row, client) {
  const c = row.cloud;
  if (!c || row.local || !client) return false;
  return c.flavor !== client.flavor && lower(c.flavorDir) !== lower(client.flavorDir);
}

// What a row shows: label, size, its copies' status and the other-edition pill.
export function rowView(row, client) {
  const { local: l, cloud: c } = row;
  const status = l && c ? 'both' : l ? 'local' : 'cloud';
  const other = isOtherEdition(row, client);
  return {
    label: l ? l.label : c?.label ?? '',
    size: formatSize(l ? l.sizeBytes : c?.sizeBytes),
    status,
    cloudTitle: status === 'both'
      ? (Number(c.uploadedAt) > 0 ? `Synced to Corvanthe Cloud ${formatDate(c.uploadedAt)}` : 'Stored in Corvanthe Cloud')
      : status === 'cloud' ? 'Stored in Corvanthe Cloud — click Restore to download and apply to this computer' : '',
    edition: other ? (c.clientName || flavorShortLabel(c.flavor)) : null,
  };
}

// The cloud banner of the Snapshots tab. Until a cloud listing has answered (`listed`) it
// names no count: a listing that failed or is on its way is no empty cloud.
export function cloudBanner({ auth, settings, machine, cloud, client, total, locale, listed = true }) {
  const signedIn = Boolean(auth?.loggedIn);
  const autoSync = settings?.cloudSyncWtfBackups !== false;
  const mine = clientCopies(cloud, client).length;
  const all = (cloud ?? []).length;
  const banner = {
    signedIn,
    pill: signedIn ? (autoSync ? { text: 'Auto-Sync On', kind: 'success' } : { text: 'Manual Cloud Sync', kind: '' }) : { text: 'Local Disk Only', kind: '' },
    computer: thisComputerText(machine),
    autoSync,
    scopeSwitch: signedIn && all > mine ? { client: `${client?.name ?? ''} (${mine})`, all: `All Cloud (${all})` } : null,
  };
  if (signedIn && auth.user && !listed) {
    banner.parts = ['Private to ', { bold: auth.user.battletag ?? '' }, '. Each backup keeps the computer name & OS where it was originally created.'];
  } else if (signedIn && auth.user) {
    banner.parts = [
      'Private to ', { bold: auth.user.battletag ?? '' }, ' • ',
      { bold: Number(mine).toLocaleString(locale) }, ` cloud ${mine === 1 ? 'snapshot' : 'snapshots'} for `, { bold: client?.name ?? '' },
      ...(all > mine ? [' (', { bold: Number(all).toLocaleString(locale) }, ' across all WoW editions)'] : []),
      ' • ', { bold: formatSize(total) }, ' stored. Each backup keeps the computer name & OS where it was originally created.',
    ];
  } else {
    banner.parts = ['Sign in with Battle.net to back up your ', { code: 'WTF/' }, ' snapshots to Corvanthe Cloud so your ElvUI profiles, WeakAuras, and keybinds are never lost across PCs or OS reinstalls.'];
  }
  return banner;
}

// What the row's computer pill says, and its tooltip; null when neither name nor OS is known.
export function computerPill(row, machine) {
  const { local: l, cloud: c } = row;
  const name = c?.machineName || l?.machineName || (l ? machine?.machineName ?? '' : '');
  const os = c?.machineOs || l?.machineOs || (l ? machine?.machineOs ?? '' : '');
  const arch = c?.machineArch || l?.machineArch || '';
  const id = c?.machineId || l?.machineId || '';
  const digest = c?.sha256 || l?.sha256 || '';
  if (!name && !os) return null;
  const current = Boolean(id) && id === machine?.machineId;
  let text = name || 'Computer';
  if (os) text += ` · ${os}`;
  if (arch) text += ` (${arch})`;
  if (current) text += ' · This Computer';
  let title = `Originally created on ${name || 'Computer'}`;
  if (digest) {
    if (os) title += arch ? ` (${os} · ${arch})` : ` (${os})`;
    title += ` • SHA-256 ${digest.slice(0, 12)}…`;
  }
  return { text, title, current };
}

export function thisComputerText(machine) {
  if (!machine) return null;
  return `This computer: ${machine.machineName} · ${machine.machineOs}${machine.machineArch ? ` (${machine.machineArch})` : ''}`;
}

// The summary line and pill of the SavedVariables tab; every file counts.
export function savedVariablesSummary(files) {
  const list = files ?? [];
  const total = list.reduce((sum, f) => sum + (Number(f.sizeBytes) || 0), 0);
  const bloated = list.filter((f) => f.isBloated).length;
  return {
    count: list.length,
    countText: `${list.length.toLocaleString()} SavedVariables files`,
    sizeText: formatSize(total),
    bloated,
    pill: bloated > 0
      ? { text: `${bloated} ${bloated === 1 ? 'file' : 'files'} ≥ 5 MB (may slow WoW load screens)`, kind: 'warning' }
      : { text: 'All files healthy (< 5 MB)', kind: 'success' },
  };
}

// The first 120 files with their meter width (percent of the largest, at least 3).
export function savedVariablesLines(files) {
  const list = files ?? [];
  const largest = Math.max(1, ...list.map((f) => Number(f.sizeBytes) || 0));
  return list.slice(0, SV_LINE_LIMIT).map((file) => ({
    file,
    meter: Math.max(SV_METER_FLOOR, Math.round(((Number(file.sizeBytes) || 0) / largest) * 100)),
  }));
}

// A listing for `client` is taken only while that client is still the selected one.
export function sameClientCheck(shell, client) {
  return () => (shell.selectedClient() ?? null)?.id === client?.id;
}

// The confirmation dialog's heading, text, edition note and buttons.
export function confirmationText(kind, row, client) {
  const clientName = client?.name ?? '';
  const { local: l, cloud: c } = row;
  const label = l?.label ?? c?.label ?? '';
  const size = formatSize(l ? l.sizeBytes : c?.sizeBytes);
  if (kind === 'restore') {
    const note = isOtherEdition(row, client)
      ? ['Note: This Cloud backup was captured from ', { bold: c.clientName || flavorShortLabel(c.flavor) }, ' (', { code: c.flavorDir }, '), which differs from ', { bold: clientName }, '.']
      : null;
    return {
      title: l ? 'Restore WTF Snapshot?' : 'Download & Restore Cloud WTF Snapshot?',
      parts: ['This will overwrite your current ', { code: 'WTF/' }, ' folder for ', { bold: clientName }, ' with snapshot ', { bold: label }, ` (${size})${l ? '' : ' downloaded from Corvanthe Cloud'}.`],
      note,
      buttons: [{ mode: 'restore', text: l ? 'Restore Snapshot' : 'Download & Restore', busyText: 'Restoring...', kind: 'primary' }],
    };
  }
  if (l && c) {
    return {
      title: 'Delete WTF Snapshot?',
      parts: ['Snapshot ', { bold: label }, ` (${size}) is stored both on local disk and in Corvanthe Cloud. Choose where to remove it:`],
      note: null,
      buttons: [
        { mode: 'local', text: 'Remove Local Copy', title: 'Delete local .zip file while keeping the Cloud backup', kind: '' },
        { mode: 'cloud', text: 'Remove from Cloud', title: 'Remove from Corvanthe Cloud while keeping the local .zip file', kind: '' },
        { mode: 'both', text: 'Delete Everywhere', busyText: 'Deleting...', kind: 'danger' },
      ],
    };
  }
  return {
    title: 'Delete WTF Snapshot?',
    parts: l
      ? ['Permanently delete snapshot ', { bold: label }, ` (${size}) from local disk? This cannot be undone.`]
      : ['Permanently delete snapshot ', { bold: label }, ` (${size}) from Corvanthe Cloud?`],
    note: null,
    buttons: [{ mode: l ? 'local' : 'cloud', text: l ? 'Delete Snapshot' : 'Delete from Cloud', busyText: 'Deleting...', kind: 'danger' }],
  };
}

export function originalMachineText(row) {
  const l = row.local;
  const c = row.cloud;
  const name = c?.machineName || l?.machineName || '';
  const os = c?.machineOs || l?.machineOs || '';
  const arch = c?.machineArch || l?.machineArch || '';
  if (!name && !os) return null;
  return `Originally saved on ${name || 'Computer'}${os ? ` · ${os}` : ''}${arch ? ` (${arch})` : ''}`;
}

// ---- actions: deps = { api, shell, client } --------------------------------------------

function showError(shell, error) {
  shell.showStatus(String(error?.message ?? error ?? ''), true);
}

export async function runCreate({ api, shell, client }, labelInput) {
  const label = (labelInput ?? '').trim();
  shell.beginAction();
  try {
    const row = await api.createWtfBackup(client, label === '' ? null : label);
    await shell.refreshBackups(client, sameClientCheck(shell, client));
    const cloudOn = shell.state?.auth?.loggedIn && shell.state?.settings?.cloudSyncWtfBackups !== false;
    shell.showStatus(row?.cloudId && cloudOn
      ? `Saved WTF snapshot (${formatSize(row?.sizeBytes)}) locally & to Corvanthe Cloud`
      : `Saved WTF snapshot (${formatSize(row?.sizeBytes)}) for ${client.name}`);
    return true;
  } catch (error) {
    showError(shell, error);
    return false;
  }
}

export async function runRestore({ api, shell, client }, row) {
  shell.beginAction();
  try {
    if (row.local) {
      await api.restoreWtfBackup(client, row.local.id);
      shell.showStatus(`Restored WTF snapshot "${row.local.label}" for ${client.name}`);
    } else {
      await api.restoreCloudWtfBackup(client, row.cloud, true);
      await shell.refreshBackups(client, sameClientCheck(shell, client));
      shell.showStatus(`Downloaded & restored Cloud WTF snapshot "${row.cloud.label}" (from ${row.cloud.machineName || 'Cloud'})`);
    }
    return true;
  } catch (error) {
    showError(shell, error);
    return false;
  }
}

const DELETE_TEXTS = {
  both: 'Deleted WTF snapshot from disk and Corvanthe Cloud',
  cloud: 'Removed WTF snapshot from Corvanthe Cloud',
  local: 'Deleted local WTF snapshot from disk',
};

// Deletes the row's local copy ("local"), cloud copy ("cloud") or both ("both").
export async function runDelete({ api, shell, client }, row, mode = 'local') {
  shell.beginAction();
  try {
    if ((mode === 'local' || mode === 'both') && row.local) await api.deleteWtfBackup(row.local.id);
    if ((mode === 'cloud' || mode === 'both') && row.cloud) await api.deleteCloudWtfBackup(row.cloud.id);
    await shell.refreshBackups(client, sameClientCheck(shell, client));
    shell.showStatus(DELETE_TEXTS[mode] ?? DELETE_TEXTS.local);
    return true;
  } catch (error) {
    showError(shell, error);
    return false;
  }
}

const signedIn = (shell) => Boolean(shell.state?.auth?.loggedIn);

// Uploads one local snapshot; signed out, asks for a sign-in and uploads once it succeeds.
// `marks` ({ start, end }) let the screen show which snapshot is on its way.
export async function runSaveToCloud(deps, snapshot, marks = {}) {
  const { api, shell, client } = deps;
  shell.beginAction();
  if (!signedIn(shell)) {
    shell.showStatus('Sign in with Battle.net to save WTF backups to Corvanthe Cloud');
    shell.requestSignIn(() => runSaveToCloud({ ...deps, client: shell.selectedClient() ?? client }, snapshot, marks));
    return false;
  }
  marks.start?.(snapshot.id);
  try {
    const reply = await api.uploadWtfBackupToCloud(client, snapshot.id);
    await shell.refreshBackups(client, sameClientCheck(shell, client));
    shell.showStatus(reply?.deduplicated
      ? `Snapshot "${snapshot.label}" is already up to date in Corvanthe Cloud`
      : `Saved "${snapshot.label}" (${formatSize(reply?.sizeBytes)}) to Corvanthe Cloud`);
    return true;
  } catch (error) {
    showError(shell, error);
    return false;
  } finally {
    marks.end?.();
  }
}

// Uploads every unsynced snapshot in turn; the first failure stops the run.
export async function runUploadUnsynced(deps, snapshots, marks = {}, locale) {
  const { api, shell, client } = deps;
  if (!signedIn(shell)) {
    shell.requestSignIn(() => {
      const again = shell.selectedClient() ?? client;
      const rows = mergeRows(shell.state.backups, shell.state.cloudBackups, again, 'client');
      return runUploadUnsynced({ ...deps, client: again }, unsyncedSnapshots(rows), marks, locale);
    });
    return false;
  }
  marks.start?.();
  shell.beginAction();
  try {
    for (const snapshot of snapshots) await api.uploadWtfBackupToCloud(client, snapshot.id);
    await shell.refreshBackups(client, sameClientCheck(shell, client));
    shell.showStatus(`Synced ${countText(snapshots.length, 'WTF snapshot', locale)} to Corvanthe Cloud`);
    return true;
  } catch (error) {
    showError(shell, error);
    return false;
  } finally {
    marks.end?.();
  }
}

export async function runReset({ api, shell, client }, file) {
  shell.beginAction();
  try {
    await api.resetSavedVariable(client, file.path, true);
    shell.showStatus(`Backed up settings and reset ${file.addonName} (${formatSize(file.sizeBytes)} freed)`);
    await Promise.all([shell.refreshSavedVariables(client), shell.refreshBackups(client, sameClientCheck(shell, client))]);
    return true;
  } catch (error) {
    showError(shell, error);
    return false;
  }
}
