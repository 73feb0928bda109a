// The client picker: ordering, drag reorder and its threshold, favourites, the initial and
// rescan selection, add and launch, against the real shell controller.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { orderClients } from '../../ui/assets/shared.js';
import {
  CLICK_GUARD_MS,
  createDragTracker,
  createPickerActions,
  footerActions,
  foundText,
  moveClient,
  rowModel,
  buttonModel,
} from '../../ui/assets/views/addons/client-list.js';
import { BASE_SETTINGS, client, settle, startedShell } from './client-fixtures.mjs';

const A = client('_retail_', 'Retail: Midnight');
const B = client('_classic_', 'Classic: Mists of Pandaria', 'classic');
const C = client('_classic_era_', 'Classic Era', 'classic_era');
const D = client('_forever_', 'WoW Forever', 'forever');
const ids = (list) => list.map((c) => c.name);

describe('ordering and drag', () => {
  it('clientOrder naming two of four puts them first in that order, the rest by name', () => {
    const discovered = [C, B, A, D];
    assert.deepEqual(ids(orderClients(discovered, [D.id, A.id])), ['WoW Forever', 'Retail: Midnight', 'Classic Era', 'Classic: Mists of Pandaria']);
    assert.deepEqual(ids(orderClients(discovered, [])), ids(discovered), 'no order keeps discovery order');
    assert.deepEqual(ids(orderClients(discovered, undefined)), ids(discovered));
  });

  it('a dragged client takes the place of its target', () => {
    const list = [A, B, C, D];
    assert.deepEqual(ids(moveClient(list, A.id, C.id)), ids([B, C, A, D]), 'first onto third ends third');
    assert.deepEqual(ids(moveClient(list, D.id, B.id)), ids([A, D, B, C]), 'fourth onto second ends second');
    assert.deepEqual(ids(moveClient(list, B.id, B.id)), ids(list), 'onto itself moves nothing');
    assert.deepEqual(ids(list), ids([A, B, C, D]), 'the given list is left alone');
  });

  it('a press that moves less than 5 px is a click; 5 px starts a drag and guards clicks for 50 ms', () => {
    let now = 1000;
    const drag = createDragTracker(() => now);
    drag.press(A.id, 100);
    assert.equal(drag.move(104, C.id), false);
    assert.equal(drag.move(96, C.id), false);
    assert.equal(drag.release(), null);
    assert.equal(drag.clickAllowed(), true, 'a click after a press without a drag selects');

    drag.press(A.id, 100);
    assert.equal(drag.move(95, B.id), true, '5 px up starts the drag');
    assert.equal(drag.draggingId, A.id);
    drag.move(140, C.id);
    assert.equal(drag.overId, C.id);
    assert.deepEqual(drag.release(), { draggedId: A.id, targetId: C.id });
    assert.equal(drag.clickAllowed(), false);
    now += CLICK_GUARD_MS - 1;
    assert.equal(drag.clickAllowed(), false);
    now += 1;
    assert.equal(drag.clickAllowed(), true);

    drag.press(B.id, 10);
    drag.move(30, B.id);
    assert.equal(drag.release(), null, 'a drop on the dragged row itself is no move');
  });

  it('row, button and footer texts', () => {
    const row = rowModel(B, { selectedId: B.id, favoriteId: B.id, draggingId: A.id, overId: B.id });
    assert.equal(row.tooltip, '/wow/_classic_ (drag to reorder)');
    assert.equal(row.starTooltip, 'Default favorite client (click to clear)');
    assert.deepEqual([row.selected, row.favorite, row.dragging, row.dropTarget], [true, true, false, true]);
    assert.equal(rowModel(A, {}).starTooltip, 'Set as default favorite client');
    assert.deepEqual(buttonModel(null), { text: 'No WoW Client', tooltip: 'Select a WoW client', muted: true, flavor: null });
    assert.equal(buttonModel(A).tooltip, 'Retail: Midnight — /wow/_retail_');
    assert.deepEqual(footerActions(A, 2).map((a) => a.label), ['Clone Setup From...', 'Add WoW Folder...', 'Rescan WoW Installs']);
    assert.deepEqual(footerActions(A, 1).map((a) => a.id), ['add', 'rescan']);
    assert.deepEqual(footerActions(null, 3).map((a) => a.id), ['add', 'rescan']);
    assert.deepEqual([foundText(0), foundText(1), foundText(2)], ['Found 0 WoW installations', 'Found 1 WoW installation', 'Found 2 WoW installations']);
  });
});

describe('picker actions on the shell', () => {
  it('the favourite wins over the last selected client at start; the choice is not written back', async () => {
    const { shell, named } = await startedShell({
      getConfig: () => ({ ...BASE_SETTINGS, favoriteClientId: C.id, selectedClientId: B.id }),
      discoverClients: () => [A, B, C],
    });
    assert.equal(shell.state.selectedClientId, C.id);
    assert.equal(named('saveConfig').length, 0);
    const second = await startedShell({
      getConfig: () => ({ ...BASE_SETTINGS, favoriteClientId: '/gone', selectedClientId: B.id }),
      discoverClients: () => [A, B, C],
    });
    assert.equal(second.shell.state.selectedClientId, B.id);
    const third = await startedShell({ discoverClients: () => [C, A] });
    assert.equal(third.shell.state.selectedClientId, C.id, 'else the first client');
  });

  it('a drag reorder shows the new list and writes the whole order', async () => {
    const { shell, api, named } = await startedShell({ discoverClients: () => [A, B, C, D] });
    const actions = createPickerActions({ shell, api });
    actions.drag.press(D.id, 200);
    actions.drag.move(150, B.id);
    assert.equal(await actions.release(), true);
    assert.deepEqual(ids(shell.state.clients), ids([A, D, B, C]));
    const saved = named('saveConfig').at(-1)[0];
    assert.deepEqual(saved.clientOrder, [A.id, D.id, B.id, C.id]);
    assert.deepEqual(shell.state.settings.clientOrder, saved.clientOrder);
    assert.equal(actions.select(B.id), false, 'the click that ends a drag selects nothing');
  });

  it('nothing moves while the settings are not loaded', async () => {
    const { shell, api, named } = await startedShell({
      getConfig: () => {
        throw new Error('unreadable');
      },
      discoverClients: () => [A, B],
    });
    shell.state.clients = [A, B];
    const actions = createPickerActions({ shell, api });
    actions.drag.press(A.id, 0);
    actions.drag.move(20, B.id);
    assert.equal(await actions.release(), false);
    assert.deepEqual(ids(shell.state.clients), ids([A, B]));
    assert.equal(named('saveConfig').length, 0);
  });

  it('the star toggles the favourite without touching the selection', async () => {
    const { shell, api, named } = await startedShell({ discoverClients: () => [A, B] });
    const actions = createPickerActions({ shell, api });
    assert.equal(shell.state.selectedClientId, A.id);
    await actions.toggleFavorite(B.id);
    assert.equal(shell.state.settings.favoriteClientId, B.id);
    assert.equal(shell.state.status, 'Set Classic: Mists of Pandaria as default favorite');
    await actions.toggleFavorite(B.id);
    assert.equal(shell.state.settings.favoriteClientId, null);
    assert.equal(shell.state.status, 'Cleared default favorite');
    assert.equal(shell.state.selectedClientId, A.id);
    assert.deepEqual(named('saveConfig').map(([s]) => s.favoriteClientId), [B.id, null]);
  });

  it('a failed favourite write stays on screen with no status', async () => {
    const { shell, api } = await startedShell({
      discoverClients: () => [A, B],
      saveConfig: () => {
        throw new Error('Failed to write config: disk full');
      },
    });
    const actions = createPickerActions({ shell, api });
    shell.showStatus('');
    await actions.toggleFavorite(B.id);
    assert.equal(shell.state.settings.favoriteClientId, B.id);
    assert.equal(shell.state.status, '');
    assert.equal(shell.state.error, '');
  });

  it('a rescan that lost the selected client selects the first; one that finds nothing keeps the id', async () => {
    let found = [A, B];
    const { shell, api, named } = await startedShell({
      getConfig: () => ({ ...BASE_SETTINGS, clientOrder: [C.id], selectedClientId: B.id }),
      discoverClients: () => found,
    });
    const actions = createPickerActions({ shell, api });
    assert.equal(shell.state.selectedClientId, B.id);
    found = [A, C];
    await actions.rescan();
    assert.deepEqual(ids(shell.state.clients), ids([C, A]), 'ordered by clientOrder');
    assert.equal(shell.state.selectedClientId, C.id);
    assert.equal(named('saveConfig').at(-1)[0].selectedClientId, C.id);
    assert.equal(shell.state.status, 'Found 2 WoW installations');
    found = [];
    await actions.rescan();
    assert.equal(shell.state.selectedClientId, C.id, 'the old id is kept');
    assert.equal(shell.selectedClient(), null, 'and no client is shown');
    assert.equal(shell.state.status, 'Found 0 WoW installations');
  });

  it('a failed rescan keeps the list without a message', async () => {
    let fail = false;
    const { shell, api } = await startedShell({
      discoverClients: () => {
        if (fail) throw new Error('boom');
        return [A];
      },
    });
    fail = true;
    shell.showStatus('');
    await createPickerActions({ shell, api }).rescan();
    assert.deepEqual(ids(shell.state.clients), ids([A]));
    assert.equal(shell.state.status + shell.state.error, '');
  });

  it('adding a folder: chooser, the command, settings read again, first client selected', async () => {
    let config = { ...BASE_SETTINGS };
    const { shell, api, named } = await startedShell({
      getConfig: () => config,
      pickFolder: () => '/games/wow',
      addCustomPath: (path) => {
        config = { ...config, customPaths: [path] };
        return [B, A];
      },
    });
    assert.equal(shell.state.selectedClientId, '');
    await createPickerActions({ shell, api }).addFolder();
    await settle();
    assert.deepEqual(named('addCustomPath'), [['/games/wow']]);
    assert.deepEqual(shell.state.settings.customPaths, ['/games/wow']);
    assert.equal(shell.state.selectedClientId, B.id);
    assert.equal(shell.state.status, 'Added WoW folder: /games/wow');
  });

  // The toast shows an error before a status: each action clears the one an earlier action left.
  for (const [name, run, status] of [
    ['the star', (actions) => actions.toggleFavorite(B.id), 'Set Classic: Mists of Pandaria as default favorite'],
    ['Rescan WoW Installs', (actions) => actions.rescan(), 'Found 2 WoW installations'],
    ['Add WoW Folder', (actions) => actions.addFolder(), 'Added WoW folder: /games/wow'],
  ]) {
    it(`${name} after an earlier error shows its own message`, async () => {
      const { shell, api } = await startedShell({ discoverClients: () => [A, B], pickFolder: () => '/games/wow', addCustomPath: () => [A, B] });
      shell.showStatus('Install failed: disk full', true);
      await run(createPickerActions({ shell, api }));
      await settle();
      assert.equal(shell.state.error, '');
      assert.equal(shell.state.status, status);
    });
  }

  it('the launch button hands the selected client over and shows the answer', async () => {
    const { shell, api, named } = await startedShell({
      discoverClients: () => [A],
      launchWowClient: (c) => `Opening Battle.net for ${c.name}...`,
    });
    await createPickerActions({ shell, api }).launch();
    assert.deepEqual(named('launchWowClient'), [[A]]);
    assert.equal(shell.state.status, 'Opening Battle.net for Retail: Midnight...');
  });
});
