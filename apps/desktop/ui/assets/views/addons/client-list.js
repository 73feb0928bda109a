// The client picker's rules as plain functions and one DOM-free action object: ordering
// (shared.js), drag reorder, favourite, rescan, add and launch. client-picker.js draws it.
import { orderClients } from '../../shared.js';

// A press becomes a drag once the pointer moved this far vertically; after a drag, clicks
// are ignored for a moment so that the release does not also select the row.
export const DRAG_THRESHOLD_PX = 5;
export const CLICK_GUARD_MS = 50;

export const PICKER_TITLE = 'WoW Clients';
export const PICKER_HINT = 'drag to reorder';
export const NO_INSTALLS = 'No installs detected';
export const NO_CLIENT = 'No WoW Client';

// The list with the dragged client taken out and inserted at the index the target had
// before, so that it takes the target's place and the clients in between shift by one.
export function moveClient(clients, draggedId, targetId) {
  const list = Array.from(clients ?? []);
  const from = list.findIndex((c) => c.id === draggedId);
  const to = list.findIndex((c) => c.id === targetId);
  if (from < 0 || to < 0 || from === to) return list;
  const [dragged] = list.splice(from, 1);
  list.splice(to, 0, dragged);
  return list;
}

export function dragStarted(startY, y) {
  return Math.abs(y - startY) >= DRAG_THRESHOLD_PX;
}

// One drag at a time: press arms it, moves start it past the threshold and name the row
// under the pointer, release ends it and answers the drop (or null).
export function createDragTracker(now = () => Date.now()) {
  let armed = null; // { id, startY }
  let started = false;
  let overId = null;
  let guardUntil = -Infinity;
  return {
    press(id, y) {
      armed = { id, startY: y };
      started = false;
      overId = null;
    },
    // Answers true when the drag is under way.
    move(y, underId) {
      if (!armed) return false;
      if (!started && dragStarted(armed.startY, y)) started = true;
      if (started && underId !== undefined) overId = underId;
      return started;
    },
    release() {
      if (!armed) return null;
      const drop = started && overId && overId !== armed.id ? { draggedId: armed.id, targetId: overId } : null;
      if (started) guardUntil = now() + CLICK_GUARD_MS;
      armed = null;
      started = false;
      overId = null;
      return drop;
    },
    cancel() {
      armed = null;
      started = false;
      overId = null;
    },
    clickAllowed() {
      return now() >= guardUntil;
    },
    get draggingId() {
      return started && armed ? armed.id : null;
    },
    get overId() {
      return started ? overId : null;
    },
  };
}

export function foundText(count) {
  return `Found ${count} WoW installation${count === 1 ? '' : 's'}`;
}

// The client a rescan selects: the first one when the list is not empty but lost the
// selected client; otherwise nothing changes (null).
export function rescanSelection(clients, selectedId) {
  const list = clients ?? [];
  if (!list.length) return null;
  return list.some((c) => c.id === selectedId) ? null : list[0].id;
}

// The settings after a click on a row's star, with the status text to show.
export function toggledFavorite(settings, clientId, clients) {
  const isFavorite = settings?.favoriteClientId === clientId;
  const next = { ...settings, favoriteClientId: isFavorite ? null : clientId };
  const name = (clients ?? []).find((c) => c.id === clientId)?.name ?? 'Client';
  return { settings: next, status: isFavorite ? 'Cleared default favorite' : `Set ${name} as default favorite` };
}

export function buttonModel(client) {
  if (!client) return { text: NO_CLIENT, tooltip: 'Select a WoW client', muted: true, flavor: null };
  return { text: client.name, tooltip: `${client.name} — ${client.path}`, muted: false, flavor: client.flavor ?? 'unknown' };
}

export function launchTooltip(client) {
  return client ? `Launch ${client.name} via Battle.net` : '';
}

export function rowModel(client, { selectedId, favoriteId, draggingId, overId } = {}) {
  const favorite = client.id === favoriteId;
  return {
    id: client.id,
    name: client.name,
    flavor: client.flavor ?? 'unknown',
    tooltip: `${client.path} (drag to reorder)`,
    favorite,
    starTooltip: favorite ? 'Default favorite client (click to clear)' : 'Set as default favorite client',
    selected: client.id === selectedId,
    dragging: client.id === draggingId,
    dropTarget: client.id === overId && overId !== draggingId,
  };
}

// The footer actions in order; cloning needs a selected client and another to copy from.
export function footerActions(selectedClient, clientCount) {
  const actions = [];
  if (selectedClient && clientCount > 1) actions.push({ id: 'clone', label: 'Clone Setup From...' });
  actions.push({ id: 'add', label: 'Add WoW Folder...' }, { id: 'rescan', label: 'Rescan WoW Installs' });
  return actions;
}

// What the picker does, over the shell controller and the bridge.
export function createPickerActions({ shell, api, now = () => Date.now() }) {
  const drag = createDragTracker(now);
  const state = () => shell.state;

  function select(id) {
    if (!drag.clickAllowed()) return false;
    shell.selectClient(id);
    return true;
  }

  async function toggleFavorite(id) {
    if (!state().settings) return;
    shell.beginAction();
    const { settings, status } = toggledFavorite(state().settings, id, state().clients);
    try {
      await shell.saveSettings(settings);
      shell.showStatus(status);
    } catch {
      // not reported; the change stays on screen until the next start
      shell.keepSettings(settings);
      shell.emit();
    }
  }

  // Ends a drag; a drop onto another row reorders and writes `clientOrder`.
  async function release() {
    const drop = drag.release();
    if (!drop || !state().settings) {
      shell.emit();
      return false;
    }
    const list = moveClient(state().clients, drop.draggedId, drop.targetId);
    shell.setClients(list, { ordered: true });
    const settings = { ...state().settings, clientOrder: list.map((c) => c.id) };
    try {
      await shell.saveSettings(settings);
    } catch {
      shell.keepSettings(settings);
      shell.emit();
    }
    return true;
  }

  async function rescan() {
    shell.beginAction();
    let found;
    try {
      found = await api.discoverClients();
    } catch {
      return; // the previous list stays
    }
    const list = orderClients(found ?? [], state().settings?.clientOrder);
    shell.setClients(list, { ordered: true });
    const pick = rescanSelection(list, state().selectedClientId);
    if (pick) shell.selectClient(pick);
    shell.showStatus(foundText(list.length));
  }

  function clone() {
    shell.openView('installed', { dialog: 'clone' });
  }

  return {
    drag,
    select,
    toggleFavorite,
    release,
    rescan,
    clone,
    addFolder: () => shell.addWowFolder(),
    launch: () => shell.launchSelected(),
  };
}
