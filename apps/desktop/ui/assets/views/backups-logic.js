// Rules of the backups screen ("WTF Backups & SavedVariables"): sizes, dates, counts, the
// local snapshot rows, the computer pill, the saved-variables summary and lines, and the
// actions. backups.js draws them.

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

// Local snapshots as rows, newest first (equal times keep the listing's order).
export function snapshotRows(local) {
  return (local ?? [])
    .map((snapshot, index) => ({ key: `local:${snapshot.id}`, local: snapshot, cloud: null, createdAt: Number(snapshot.createdAt) || 0, index }))
    .sort((a, b) => b.createdAt - a.createdAt || a.index - b.index);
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
  return () => (shell.selectedClient?.() ?? null)?.id === client?.id;
}

export function confirmationText(kind, row, clientName) {
  const label = row.local?.label ?? row.cloud?.label ?? '';
  const size = formatSize(row.local?.sizeBytes ?? row.cloud?.sizeBytes);
  if (kind === 'restore') {
    return {
      title: 'Restore WTF Snapshot?',
      parts: ['This will overwrite your current WTF/ folder for ', { bold: clientName }, ' with snapshot ', { bold: label }, ` (${size}).`],
      action: 'Restore Snapshot',
      busyAction: 'Restoring...',
    };
  }
  return {
    title: 'Delete WTF Snapshot?',
    parts: ['Permanently delete snapshot ', { bold: label }, ` (${size}) from local disk? This cannot be undone.`],
    action: 'Delete Snapshot',
    busyAction: 'Deleting...',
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
  shell.clearError?.();
  try {
    const row = await api.createWtfBackup(client, label === '' ? null : label);
    await shell.refreshBackups?.(client, sameClientCheck(shell, client));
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
  shell.clearError?.();
  try {
    await api.restoreWtfBackup(client, row.local.id);
    shell.showStatus(`Restored WTF snapshot "${row.local.label}" for ${client.name}`);
    return true;
  } catch (error) {
    showError(shell, error);
    return false;
  }
}

export async function runDelete({ api, shell, client }, row) {
  shell.clearError?.();
  try {
    await api.deleteWtfBackup(row.local.id);
    await shell.refreshBackups?.(client, sameClientCheck(shell, client));
    shell.showStatus('Deleted local WTF snapshot from disk');
    return true;
  } catch (error) {
    showError(shell, error);
    return false;
  }
}

export async function runReset({ api, shell, client }, file) {
  shell.clearError?.();
  try {
    await api.resetSavedVariable(client, file.path, true);
    shell.showStatus(`Backed up settings and reset ${file.addonName} (${formatSize(file.sizeBytes)} freed)`);
    await Promise.all([shell.refreshSavedVariables?.(client), shell.refreshBackups?.(client, sameClientCheck(shell, client))]);
    return true;
  } catch (error) {
    showError(shell, error);
    return false;
  }
}
