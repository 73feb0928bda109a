// The market screen: its rules (prices, list edits, rows, raid totals, candle geometry) and
// the screen itself mounted on the real shell controller with a fake desktopApi.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { fakeDocument } from './fake-dom.mjs';
import { client, fakeApi, fakeTimers, settle, BASE_SETTINGS } from './client-fixtures.mjs';

const page = fakeDocument();
globalThis.document = page.document;
const L = await import('../../ui/assets/views/market/market-logic.js');
const { mount } = await import('../../ui/assets/views/market/market.js');
const { createShell } = await import('../../ui/assets/shell/controller.js');

const row = (itemId, name, category, extra = {}) => ({
  itemId, name, category, currentCopper: 1000, avg7dCopper: 1000, avg30dCopper: 1000, pctVsAvg: 0, signal: 'fair',
  availableQty: 3, history: [], ...extra,
});
const ids = (rows) => rows.map((r) => r.itemId);

describe('market texts', () => {
  it('prices leave out zero parts', () => {
    for (const [copper, text] of [[120500, '12g 5s'], [320, '3s 20c'], [45, '45c'], [0, '0c'], [10000, '1g'],
      [12345678, '1,234g 56s 78c'], [-5, '0c'], [99.6, '1s']]) {
      assert.equal(L.formatCopper(copper), text, String(copper));
    }
  });

  it('deviation, subtitle, realm label, upload pill and summaries', () => {
    for (const [pct, text] of [[31.4, '+31.4%'], [-15.94, '-15.9%'], [0, '0.0%'], [null, '—'], [undefined, '—'],
      [-0.04, '0.0%'], [0.04, '0.0%'], [-0.05, '-0.1%'], [0.05, '+0.1%'], [-10, '-10.0%'], ['x', '—']]) {
      assert.equal(L.signedPercent(pct), text, String(pct));
    }
    const at = (t) => `T${t}`;
    assert.equal(L.marketSubtitle({ source: 'hybrid', lastScannedAt: 5 }, 'WoW Forever', at),
      'Local + community Auction House prices, cooldown profits & raid shopping for WoW Forever • Updated T5');
    assert.equal(L.marketSubtitle({ source: 'community', lastScannedAt: null }, 'Era', at),
      'Community historic Auction House prices, cooldown profits & raid shopping for Era');
    assert.equal(L.marketSubtitle({ source: 'local' }, 'Era', at), 'Auction House price trends, cooldown profits & raid shopping for Era');
    assert.equal(L.realmLabel('forever'), 'Ruleset:');
    assert.equal(L.realmLabel('classic_era'), 'Server:');
    assert.equal(L.uploadPill({ hasLocalScan: false }, true, at), null);
    assert.deepEqual(L.uploadPill({ hasLocalScan: true, localScanSha256: '0123456789abcdef', lastAutoUploadedAt: 9 }, true, at),
      { text: 'Uploaded T9 • 0123456789', kind: 'ok' });
    assert.equal(L.uploadPill({ hasLocalScan: true, localScanSha256: 'ab', lastAutoUploadedAt: null }, false, at).text, 'Local scan queued • ab');
    const rows = [row(1, 'a', 'x', { signal: 'buy' }), row(2, 'b', 'x', { signal: 'sell' }), row(3, 'c', 'x', { signal: 'buy' })];
    // The list summary keeps its words whatever the counts.
    for (const [list, text] of [
      [rows, '3 items in Staples on Nightfall • 2 buy dips • 1 high sell windows'],
      [rows.slice(0, 1), '1 items in Staples on Nightfall • 1 buy dips • 0 high sell windows'],
      [[], '0 items in Staples on Nightfall • 0 buy dips • 0 high sell windows'],
    ]) assert.equal(L.listSummary(list, 'Staples', 'Nightfall'), text);
    assert.equal(L.searchSummary({ items: rows, totalMatched: 40, totalScannedItems: 76 }, 'Nightfall'),
      'Showing 3 of 40 matched (76 cached items on Nightfall)');
    assert.equal(L.postedText({ priced: true, availableQty: 1200 }), ' • 1,200 posted');
    assert.equal(L.postedText({ priced: true, availableQty: null }), ' • Not in recent AH scan');
    assert.equal(L.postedText({ priced: false, availableQty: 4 }), ' • Not in recent AH scan');
    assert.equal(L.dipPillText(1), '1 item on dip — stock up now');
    assert.equal(L.dipPillText(3), '3 items on dip — stock up now');
  });
});

describe('market lists in the settings', () => {
  const lotus = { itemId: 13468, name: 'Black Lotus', category: 'Herbs & Flasks' };
  const base = {
    ...BASE_SETTINGS,
    hiddenStapleIds: [12360, 13468],
    extraStapleItems: [{ itemId: 99001, name: 'Odd Thing', category: null }],
    customMarketLists: [{ id: 'ml-1', name: 'Raid', items: [{ itemId: 5, name: 'Five', category: null }] }],
  };

  it('every edit of the table', () => {
    const made = L.createList(base, '  Farm Run  ', 1767225600123.7);
    assert.deepEqual(made.list, { id: 'ml-1767225600123', name: 'Farm Run', items: [] });
    assert.deepEqual(made.settings.customMarketLists.map((l) => l.id), ['ml-1', 'ml-1767225600123']);
    assert.equal(L.createList(base, '   ', 1), null);

    assert.equal(L.renameList(base, 'ml-1', ' Raid Night ').customMarketLists[0].name, 'Raid Night');
    assert.equal(L.renameList(base, 'ml-1', ' '), null);
    assert.deepEqual(L.deleteList(base, 'ml-1').customMarketLists, []);

    const added = L.addToStaples(base, lotus);
    assert.deepEqual(added.hiddenStapleIds, [12360]);
    assert.deepEqual(ids(added.extraStapleItems), [99001, 13468]);
    assert.deepEqual(L.addToStaples(added, { ...lotus, name: 'Again' }).extraStapleItems, added.extraStapleItems);

    const listed = L.addToList(base, 'ml-1', lotus);
    assert.deepEqual(listed.customMarketLists[0].items, [{ itemId: 5, name: 'Five', category: null }, lotus]);
    assert.equal(L.addToList(listed, 'ml-1', { itemId: 13468, name: 'Other' }).customMarketLists[0].items.length, 2);

    const removed = L.removeFromStaples(base, 99001);
    assert.deepEqual(removed.extraStapleItems, []);
    assert.deepEqual(removed.hiddenStapleIds, [12360, 13468, 99001]);
    assert.deepEqual(L.removeFromStaples(base, 12360).hiddenStapleIds, [12360, 13468]);

    const twice = { ...base, customMarketLists: [{ id: 'ml-1', name: 'R', items: [{ itemId: 5, name: 'a' }, { itemId: 6, name: 'b' }, { itemId: 5, name: 'c' }] }] };
    assert.deepEqual(ids(L.removeFromList(twice, 'ml-1', 5).customMarketLists[0].items), [6]);

    const restored = L.restoreStaples(base);
    assert.deepEqual([restored.hiddenStapleIds, restored.extraStapleItems], [[], []]);
    assert.equal(restored.customMarketLists, base.customMarketLists);
    assert.equal(base.hiddenStapleIds.length, 2, 'edits leave the old settings alone');
  });

  it('the selected realm is kept per client', () => {
    const one = L.withSelectedRealm({ marketSelectedRealms: { b: 'Old' } }, 'a', 'Nightfall');
    assert.deepEqual(one.marketSelectedRealms, { b: 'Old', a: 'Nightfall' });
    assert.equal(L.selectedRealm(one, 'b'), 'Old');
    assert.equal(L.selectedRealm({}, 'a'), undefined);
  });

  it('the watchlist star adds at the end and removes', () => {
    assert.deepEqual(L.toggleWatched([3, 1], 7), [3, 1, 7]);
    assert.deepEqual(L.toggleWatched([3, 1, 7], 1), [3, 7]);
  });
});

describe('market list rows', () => {
  const snapshot = {
    items: [
      row(12360, 'Arcanite Bar', 'Cooldowns & Mats'), row(13468, 'Black Lotus', 'Herbs & Flasks'),
      row(13452, 'Elixir of the Mongoose', 'Consumables'), row(99001, 'Custom Find', 'Custom'),
      row(99002, 'Item #99002', 'Watchlist'),
    ],
  };

  it('staples: staple categories and extra staples, less hidden ids, then the filters', () => {
    const settings = { hiddenStapleIds: [12360], extraStapleItems: [{ itemId: 99001, name: 'Custom Find' }, { itemId: 99005, name: '', category: null }] };
    const all = L.stapleRows(snapshot, settings);
    assert.deepEqual(ids(all), [13468, 13452, 99001, 99005]);
    assert.deepEqual([all[3].name, all[3].category, all[3].priced], ['Item #99005', 'Custom', false]);
    assert.deepEqual(ids(L.stapleRows(snapshot, settings, { category: 'Consumables' })), [13452]);
    assert.deepEqual(ids(L.stapleRows(snapshot, settings, { filter: '  LOTUS ' })), [13468]);
    // A snapshot without staple rows (the most-posted fallback) shows every row.
    const fallback = { items: [row(1, 'Item #1', 'AH'), row(2, 'Item #2', 'AH')] };
    assert.deepEqual(ids(L.stapleRows(fallback, {})), [1, 2]);
  });

  it('watchlist and custom list fall back to the catalogue and the row', () => {
    const watched = L.watchlistRows(snapshot, [99002, 20007, 77], [{ itemId: 20007, name: 'Mageblood Potion' }]);
    assert.deepEqual(watched.map((r) => [r.itemId, r.name, r.category, r.priced]), [
      [99002, 'Item #99002', 'Watchlist', true], [20007, 'Mageblood Potion', 'Watchlist', false], [77, 'Item #77', 'Watchlist', false],
    ]);
    const list = { items: [{ itemId: 13468, name: '', category: null }, { itemId: 55, name: 'Mine', category: null }, { itemId: 56, name: '' }] };
    assert.deepEqual(L.customListRows(snapshot, list).map((r) => [r.name, r.category, r.priced]), [
      ['Black Lotus', 'Herbs & Flasks', true], ['Mine', 'Custom', false], ['Item #56', 'Custom', false],
    ]);
  });

  it('names to look up: "Item #" rows not asked yet, at most 30', () => {
    const rows = Array.from({ length: 40 }, (_, i) => row(1000 + i, i % 2 ? `Item #${1000 + i}` : 'Known', 'AH'));
    rows.push(row(1001, 'Item #1001', 'AH'));
    const asked = new Set([1003]);
    const first = L.unresolvedIds(rows, asked);
    assert.equal(first.length, 19);
    assert.ok(!first.includes(1003) && first[0] === 1001);
    const many = Array.from({ length: 40 }, (_, i) => row(i + 1, `Item #${i + 1}`, 'AH'));
    assert.equal(L.unresolvedIds(many, new Set()).length, 30);
    assert.equal(L.rowName({ itemId: 5, name: 'Item #5' }, new Map([[5, 'Found']])), 'Found');
    assert.equal(L.rowName({ itemId: 5, name: 'Real' }, new Map([[5, 'Found']])), 'Real');
  });
});

describe('raid shopping list', () => {
  const catalog = [
    { itemId: 13452, name: 'Elixir of the Mongoose' }, { itemId: 12451, name: 'Juju Power' },
    { itemId: 3387, name: 'Limited Invulnerability Potion' }, { itemId: 5634, name: 'Free Action Potion' },
  ];
  const melee = L.RAID_PRESETS.find((p) => p.id === 'melee');
  const snapshot = { items: [row(13452, 'Mongoose', 'Consumables', { currentCopper: 32000, pctVsAvg: -10 }),
    row(12451, 'Juju', 'Consumables', { currentCopper: 5000, pctVsAvg: -9.9 }),
    row(3387, 'LIP', 'Consumables', { currentCopper: 42000, pctVsAvg: -30 })] };

  it('unit prices, subtotals, the total and the dips, with changed quantities', () => {
    const shop = L.raidShopping(melee, snapshot, catalog, new Map());
    assert.equal(shop.lines.length, 11);
    const mongoose = shop.lines[0];
    assert.deepEqual([mongoose.unit, mongoose.qty, mongoose.subtotal, mongoose.dip], [32000, 4, 128000, true]);
    assert.equal(shop.lines[1].dip, false, '-9.9 is no dip');
    assert.equal(shop.lines.find((l) => l.name === 'Free Action Potion').unit, 0);
    assert.equal(shop.total, 128000 + 20000 + 126000);
    assert.equal(shop.dips, 2);
    const changed = new Map([[L.quantityKey('melee', 13452), 0], [L.quantityKey('melee', 3387), 0]]);
    const none = L.raidShopping(melee, snapshot, catalog, changed);
    assert.equal(none.dips, 0, 'a dip bought 0 times counts for nothing');
    assert.equal(none.total, 20000);
    assert.equal(L.raidTotalLabel(melee, 'Nightfall'), 'Estimated Weekly Raid Cost (Melee DPS • Nightfall)');
    assert.deepEqual(['12', ' 3.7 ', '-4', 'x', '5000'].map(L.parseQuantity), [12, 3, 0, 0, 999]);
  });

  it('every preset item is in the catalogue', async () => {
    const names = ['Elixir of the Mongoose', 'Juju Power', 'Juju Might', 'Winterfall Firewater', 'Smoked Desert Dumplings',
      'Elemental Sharpening Stone', 'Limited Invulnerability Potion', 'Free Action Potion', 'Greater Fire Protection Potion',
      'Greater Nature Protection Potion', 'Greater Shadow Protection Potion', 'Flask of Supreme Power', 'Greater Arcane Elixir',
      'Brilliant Wizard Oil', 'Major Mana Potion', 'Dark Rune', 'Runn Tum Tuber Surprise', 'Mageblood Potion',
      'Flask of Distilled Wisdom', 'Brilliant Mana Oil', 'Nightfin Soup', 'Flask of the Titans', 'Elixir of Giants',
      'Dense Sharpening Stone', 'Major Healing Potion'];
    const used = new Set(L.RAID_PRESETS.flatMap((p) => p.items.map(([n]) => n)));
    assert.deepEqual([...used].sort(), [...names].sort());
  });
});

describe('candle geometry', () => {
  it('bodies, wicks and colours by rise and fall', () => {
    const g = L.candleGeometry([
      { day: '2026-01-01', open: 100, high: 150, low: 50, close: 120 },
      { day: '2026-01-02', open: 120, high: 130, low: 90, close: 100 },
      { day: '2026-01-03', open: 100, high: 100, low: 100, close: 100 },
    ], { width: 308, height: 130, left: 0, top: 10, bottom: 20 });
    const [up, down, flat] = g.bars;
    assert.equal(g.plot.width, 300);
    assert.deepEqual([up.rising, up.color, down.rising, down.color, flat.rising], [true, L.RISE_COLOR, false, L.FALL_COLOR, true]);
    // 100 pixels of plot for 50..150: one copper is one pixel, 150 at y 10.
    assert.deepEqual([up.wick.y1, up.wick.y2], [10, 110]);
    assert.deepEqual([up.body.y, up.body.height], [40, 20]);
    assert.deepEqual([down.body.y, down.body.height, down.wick.y1, down.wick.y2], [40, 20, 30, 70]);
    assert.equal(flat.body.height, 1, 'an unchanged day still shows a line');
    assert.deepEqual(g.bars.map((b) => b.x), [50, 150, 250]);
    assert.ok(up.body.width > 0 && up.body.width <= 18);
    assert.deepEqual(g.ticks.map((t) => [t.value, t.y]), [[50, 110], [100, 60], [150, 10]]);
    assert.deepEqual(L.candleGeometry([], {}).bars, []);
    const same = L.candleGeometry([{ day: 'd', open: 500, high: 500, low: 500, close: 500 }], { width: 100, height: 100, left: 0 });
    assert.ok(Number.isFinite(same.bars[0].body.y) && same.ticks[2].value > same.ticks[0].value);
  });
});

// ---- the screen on the real shell ------------------------------------------------------

const walk = (node, out = []) => {
  out.push(node);
  for (const child of node.childNodes ?? []) walk(child, out);
  return out;
};
const find = (host, test) => walk(host).find((n) => n.nodeType === 1 && test(n));
const byId = (host, id) => find(host, (n) => n.getAttribute('id') === id);
const texts = (host) => walk(host).filter((n) => n.nodeType === 1).map((n) => n.textContent);
const click = (node) => node.dispatchEvent({ type: 'click', preventDefault() {}, stopPropagation() {} });
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const ERA = client('_forever_', 'WoW Forever', 'forever');
const OTHER = client('_classic_era_', 'Era');
const SNAP = (realm) => ({
  hasData: true, hasLocalScan: true, source: 'local', realms: ['Nightfall-Alliance', 'Doomhowl-Horde'], activeRealm: realm,
  activeRuleset: '', lastScannedAt: 1767225600, lastAutoUploadedAt: null, localScanSha256: 'abcdef0123456789',
  totalScannedItems: 76, items: [row(13468, 'Black Lotus', 'Herbs & Flasks', { signal: 'buy', pctVsAvg: -34.9 })], cooldownProfits: [],
});

async function screen(handlers = {}, settings = {}, { brokenStorage = false } = {}) {
  const timers = fakeTimers();
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null,
    setItem: (k, v) => { if (brokenStorage) throw new Error('quota'); store.set(k, v); } };
  let saved = { ...BASE_SETTINGS, selectedClientId: ERA.id, ...settings };
  const fake = fakeApi({
    getConfig: () => saved,
    saveConfig: (next) => { saved = next; },
    discoverClients: () => [ERA, OTHER],
    readMarketSnapshot: (c, realm) => SNAP(realm ?? 'Nightfall-Alliance'),
    checkMarketAutoSync: () => ({ uploaded: false }),
    searchAllMarketItems: (c, realm, query) => ({ totalScannedItems: 76, totalMatched: 2, activeRealm: realm,
      items: [row(21001, 'Item #21001', 'AH'), row(13468, `Black Lotus ${query}`, 'Herbs & Flasks')] }),
    resolveMarketItemNames: (list) => Object.fromEntries(list.map((id) => [String(id), `Named ${id}`])),
    ...handlers,
  });
  let handle = null;
  const shell = createShell({ api: fake.api, timers, now: timers.now, storage, onChange: () => handle?.update() });
  await shell.start();
  await settle();
  const host = document.createElement('div');
  handle = mount(host, { state: shell.state, shell, api: fake.api, server: {}, pushEscape: () => () => {} });
  await settle();
  return { shell, host, handle, store, ...fake, saved: () => saved };
}

describe('market screen', () => {
  it('the realm select saves the realm per client, re-reads, then checks with that realm', async () => {
    const s = await screen();
    handleUpdate(s);
    const select = byId(s.host, 'cv-market-realm');
    assert.ok(select, 'the realm select shows');
    assert.ok(texts(s.host).includes('Ruleset:'));
    const before = s.calls.length;
    select.value = 'Doomhowl-Horde';
    select.dispatchEvent({ type: 'change' });
    await settle();
    const after = s.calls.slice(before).map(([name, ...args]) => [name, args]);
    assert.deepEqual(after.map(([n]) => n), ['saveConfig', 'readMarketSnapshot', 'checkMarketAutoSync']);
    assert.deepEqual(after[0][1][0].marketSelectedRealms, { [ERA.id]: 'Doomhowl-Horde' });
    assert.equal(after[1][1][1], 'Doomhowl-Horde');
    assert.deepEqual(after[2][1], [ERA, 'Doomhowl-Horde']);
    // Another client reads with its own realm, and the first one gets its realm back.
    s.shell.selectClient(OTHER.id);
    await settle();
    assert.equal(s.named('readMarketSnapshot').at(-1)[1], undefined);
    s.shell.selectClient(ERA.id);
    await settle();
    assert.equal(s.named('readMarketSnapshot').at(-1)[1], 'Doomhowl-Horde');
  });

  it('Refresh checks first, then re-reads; the star keeps the id in storage and sends it', async () => {
    const s = await screen({}, { marketSelectedRealms: { [ERA.id]: 'Nightfall-Alliance' } });
    handleUpdate(s);
    const before = s.calls.length;
    click(byId(s.host, 'cv-market-refresh'));
    await settle();
    assert.deepEqual(s.calls.slice(before).map(([n, ...a]) => [n, a[1]]),
      [['checkMarketAutoSync', 'Nightfall-Alliance'], ['readMarketSnapshot', 'Nightfall-Alliance']]);
    const star = find(s.host, (n) => n.className?.startsWith('cv-market-star'));
    click(star);
    await settle();
    assert.equal(s.store.get('cv:marketWatchlist'), '[13468]');
    assert.deepEqual(s.named('readMarketSnapshot').at(-1)[2].at(-1), { itemId: 13468, name: '', category: 'Watchlist' });
  });

  it('a search from another screen runs once after the delay, with limit 80, and names the unknown rows', async () => {
    const s = await screen();
    handleUpdate(s);
    s.shell.openView('market', { search: 'Lotus' });
    s.handle.update();
    await wait(150);
    await settle();
    const searches = s.named('searchAllMarketItems');
    assert.equal(searches.length, 1);
    assert.deepEqual(searches[0].slice(1), ['Nightfall-Alliance', 'Lotus', 'all', 'dip', 80]);
    assert.deepEqual(s.named('resolveMarketItemNames'), [[[21001]]]);
    assert.ok(texts(s.host).includes('Named 21001'));
    assert.ok(texts(s.host).includes('Showing 2 of 2 matched (76 cached items on Nightfall-Alliance)'));
    // Typing three letters quickly makes one search of the last text.
    const input = byId(s.host, 'cv-market-search');
    for (const text of ['B', 'Bl', 'Bla']) {
      input.value = text;
      input.dispatchEvent({ type: 'input' });
      await wait(20);
    }
    await wait(150);
    await settle();
    assert.deepEqual(s.named('searchAllMarketItems').slice(1).map((a) => a[2]), ['Bla']);
    assert.equal(s.named('resolveMarketItemNames').length, 1, 'a name is looked up once');
    s.handle.unmount();
  });

  it('removing and restoring staples save the whole settings, toast, and read again', async () => {
    const s = await screen({}, { hiddenStapleIds: [12360], extraStapleItems: [] });
    handleUpdate(s);
    const reads = s.named('readMarketSnapshot').length;
    click(find(s.host, (n) => n.className === 'cv-icon-button cv-market-remove'));
    await settle();
    assert.deepEqual(s.saved().hiddenStapleIds, [12360, 13468]);
    assert.equal(s.saved().closeToTray, true, 'the rest of the settings is saved with it');
    assert.equal(s.shell.state.status, 'Removed Black Lotus from Staples');
    assert.equal(s.named('readMarketSnapshot').length, reads + 1);
    assert.ok(texts(s.host).includes('0 items in Staples on Nightfall-Alliance • 0 buy dips • 0 high sell windows'));
    click(byId(s.host, 'cv-market-reset-staples'));
    await settle();
    assert.deepEqual([s.saved().hiddenStapleIds, s.saved().extraStapleItems], [[], []]);
    assert.equal(s.shell.state.status, 'Restored built-in WoW Forever Staples');
  });

  it('quick edits are saved one after another, each on the settings the last one left', async () => {
    const two = { ...SNAP('Nightfall-Alliance'), items: [row(13468, 'Black Lotus', 'Herbs & Flasks'), row(13463, 'Dreamfoil', 'Herbs & Flasks')] };
    let saved = null;
    const slow = [];
    const s = await screen({
      readMarketSnapshot: () => two,
      saveConfig: (next) => new Promise((resolve) => slow.push(() => { saved = next; resolve(null); })),
    }, { hiddenStapleIds: [12360] });
    handleUpdate(s);
    const removes = walk(s.host).filter((n) => n.nodeType === 1 && n.className === 'cv-icon-button cv-market-remove');
    assert.equal(removes.length, 2);
    for (const remove of removes) click(remove);
    const realm = byId(s.host, 'cv-market-realm');
    realm.value = 'Doomhowl-Horde';
    realm.dispatchEvent({ type: 'change' });
    for (let turn = 0; turn < 3; turn += 1) {
      await settle();
      assert.equal(slow.length, 1, 'one save at a time');
      slow.shift()();
    }
    await settle();
    assert.deepEqual(saved.hiddenStapleIds, [12360, 13468, 13463]);
    assert.deepEqual(saved.marketSelectedRealms, { [ERA.id]: 'Doomhowl-Horde' });
  });

  it('a star with a failing storage stays in memory and still reaches the read', async () => {
    const s = await screen({}, {}, { brokenStorage: true });
    handleUpdate(s);
    click(find(s.host, (n) => n.className?.startsWith('cv-market-star')));
    await settle();
    assert.deepEqual(s.shell.state.marketWatchlist, [13468]);
    assert.deepEqual(s.named('readMarketSnapshot').at(-1)[2], [{ itemId: 13468, name: '', category: 'Watchlist' }]);
  });

  // A read that fails against a service answering 500 or not listening at all (WebKit's
  // words for a closed port): the list's place shows the failure with a Retry, never the
  // empty text; Retry against the recovered service shows the data.
  const FAILURES = [['HTTP 500', () => new Error('Corvanthe Market answered HTTP 500')], ['closed port', () => new TypeError('Load failed')]];

  for (const [kind, failure] of FAILURES) {
    it(`a failed search (${kind}) shows the failure in the list's place, and Retry the rows`, async () => {
      let fail = false;
      const s = await screen({ searchAllMarketItems: (c, realm, query) => {
        if (fail) throw failure();
        return { totalScannedItems: 1, totalMatched: 1, activeRealm: realm, items: [row(13468, `Black Lotus ${query}`, 'Herbs & Flasks')] };
      } });
      handleUpdate(s);
      s.shell.openView('market', { search: 'Lotus' });
      await settle();
      assert.ok(find(s.host, (n) => n.className === 'cv-market-row'));
      fail = true;
      const input = byId(s.host, 'cv-market-search');
      input.value = 'Lotu';
      input.dispatchEvent({ type: 'input' });
      await wait(150);
      await settle();
      assert.equal(find(s.host, (n) => n.className === 'cv-market-row'), undefined);
      const failed = byId(s.host, 'cv-market-search-failed');
      assert.ok(failed, 'the failure shows in the list\'s place');
      assert.ok(texts(failed).includes('Could not load the scanned items from Corvanthe Market.'));
      assert.ok(!texts(s.host).includes('No scanned item matches this search.'));
      if (kind === 'closed port') assert.ok(!texts(failed).some((t) => t.includes('Load failed')), 'the connection is told in words');
      fail = false;
      click(find(failed, (n) => n.getAttribute('data-action') === 'retry'));
      await settle();
      assert.equal(byId(s.host, 'cv-market-search-failed'), undefined);
      assert.ok(texts(s.host).includes('Black Lotus Lotu'));
      s.handle.unmount();
    });
  }

  it("an editor's failures show inside its dialog, under the field, never as a toast", async () => {
    let failSave = false;
    const s = await screen({
      saveConfig: () => { if (failSave) throw new Error('No space left on device'); },
      resolveMarketItem: () => null,
    });
    handleUpdate(s);
    click(byId(s.host, 'cv-market-new-list'));
    await settle();
    const box = find(s.host, (n) => n.getAttribute('role') === 'dialog');
    assert.ok(box, 'the dialog is drawn in the screen');
    const input = byId(s.host, 'cv-market-new-list-input');
    const go = () => click(byId(s.host, 'cv-market-new-list-go'));
    const error = () => byId(box, 'cv-market-new-list-error');
    go();
    await settle();
    assert.deepEqual([Boolean(error().hidden || error().hasAttribute('hidden')), error().textContent], [false, 'Enter a name for the list.']);
    failSave = true;
    input.value = 'Raid Night';
    go();
    await settle();
    assert.deepEqual([Boolean(error().hidden || error().hasAttribute('hidden')), error().textContent], [false, 'No space left on device']);
    assert.notEqual(s.shell.state.status, 'No space left on device', 'no toast under the backdrop');
    assert.equal(input.value, 'Raid Night', 'the field keeps what was typed');
    failSave = false;
    go();
    await settle();
    assert.equal(byId(s.host, 'cv-market-new-list-input'), undefined, 'a save that worked closes the dialog');
    assert.equal(s.shell.state.status, 'Created market list "Raid Night"');
  });

  it('the list buttons; only the search looks names up', async () => {
    const unknown = { ...SNAP('Nightfall-Alliance'), items: [row(99002, 'Item #99002', 'AH'), row(99003, 'Item #99003', 'AH')] };
    const s = await screen({ readMarketSnapshot: () => unknown }, { customMarketLists: [{ id: 'ml-7', name: 'Farm', items: [] }] });
    handleUpdate(s);
    const lists = walk(s.host).filter((n) => n.nodeType === 1 && /\bcv-market-list\b/.test(n.className ?? ''));
    assert.deepEqual(lists.map((n) => n.textContent), ['Staples', 'Watchlist', 'Farm', '+ New List', 'Search All AH Items']);
    // The staples and the watchlist show "Item #" rows as they come.
    click(find(s.host, (n) => n.getAttribute('data-list') === 'watchlist'));
    click(find(s.host, (n) => n.getAttribute('data-list') === 'staples'));
    await settle();
    assert.ok(texts(s.host).includes('Item #99002'));
    assert.deepEqual(s.named('resolveMarketItemNames'), []);
    click(find(s.host, (n) => n.getAttribute('data-list') === 'all_ah'));
    await settle();
    assert.deepEqual(s.named('resolveMarketItemNames'), [[[21001]]]);
    s.handle.unmount();
  });

  it('no data shows the empty state', async () => {
    const s = await screen({ readMarketSnapshot: () => ({ ...SNAP('Nightfall-Alliance'), hasData: false, items: [] }) });
    handleUpdate(s);
    assert.ok(texts(s.host).includes('No Market Prices Available Yet'));
    assert.equal(byId(s.host, 'cv-market-failed'), undefined);
  });

  for (const [kind, failure] of FAILURES) {
    it(`a failed read of the prices (${kind}) clears the snapshot and says so; Retry shows the prices`, async () => {
      let fail = true;
      const s = await screen({ readMarketSnapshot: (c, realm) => {
        if (fail) throw failure();
        return SNAP(realm ?? 'Nightfall-Alliance');
      } });
      handleUpdate(s);
      assert.equal(s.shell.state.market, null);
      assert.ok(!texts(s.host).includes('No Market Prices Available Yet'));
      const failed = byId(s.host, 'cv-market-failed');
      assert.ok(failed, 'the failure shows where the prices would be');
      assert.ok(texts(failed).includes('Could not load the market prices from Corvanthe Market.'));
      fail = false;
      click(find(failed, (n) => n.getAttribute('data-action') === 'retry'));
      await settle();
      assert.equal(byId(s.host, 'cv-market-failed'), undefined);
      assert.ok(find(s.host, (n) => n.className === 'cv-market-row'));
    });
  }
});

describe('market screen when the community read fails', () => {
  // The snapshot answers either way; its `communityError` says why the community read failed.
  for (const [kind, reason, told] of [
    // the program's sentences, shown as they come
    ...[
      'Corvanthe Market answered with an error (HTTP 500).',
      'Corvanthe Market answered with an error (HTTP 504): upstream request timed out.',
      'Corvanthe Market could not be reached. Check your internet connection and try again.',
      'Corvanthe Market did not answer in time. Try again.',
      'Corvanthe Market sent an answer that could not be read.',
    ].map((sentence) => [sentence, sentence, sentence]),
  ]) {
    it(`${kind}, no local data: the failure with Retry in the empty state's place; Retry shows the prices`, async () => {
      let down = true;
      const s = await screen({ readMarketSnapshot: (c, realm) => (down
        ? { ...SNAP(realm ?? 'Nightfall-Alliance'), hasData: false, hasLocalScan: false, source: '', items: [], communityError: reason }
        : SNAP(realm ?? 'Nightfall-Alliance')) });
      handleUpdate(s);
      const failed = byId(s.host, 'cv-market-failed');
      assert.ok(failed, 'the failure shows');
      assert.ok(texts(failed).includes('Could not load the community market prices from Corvanthe Market.'));
      assert.ok(texts(failed).some((t) => t.startsWith(told)), texts(failed).join(' | '));
      assert.ok(!texts(s.host).includes('No Market Prices Available Yet'), 'never the empty state');
      down = false;
      click(find(failed, (n) => n.getAttribute('data-action') === 'retry'));
      await settle();
      assert.equal(byId(s.host, 'cv-market-failed'), undefined);
      assert.ok(find(s.host, (n) => n.className === 'cv-market-row'));
      s.handle.unmount();
    });

    it(`${kind}, with a local scan: the rows, and a note beside them with Retry`, async () => {
      let down = true;
      const s = await screen({ readMarketSnapshot: (c, realm) => ({ ...SNAP(realm ?? 'Nightfall-Alliance'), ...(down ? { communityError: reason } : {}) }) });
      handleUpdate(s);
      assert.ok(find(s.host, (n) => n.className === 'cv-market-row'), 'the local rows show');
      const note = byId(s.host, 'cv-market-community-failed');
      assert.ok(note?.textContent.includes(`Community prices could not be refreshed: ${told}`), note?.textContent);
      assert.ok(note.textContent.includes('Showing your local scan.'));
      down = false;
      click(find(note, (n) => n.getAttribute('data-action') === 'retry'));
      await settle();
      assert.equal(byId(s.host, 'cv-market-community-failed'), undefined);
      s.handle.unmount();
    });
  }
});

describe('market add dialog', () => {
  it("the watchlist's + Add Item has its own title and adds to the watchlist only", async () => {
    const s = await screen({ resolveMarketItem: () => ({ itemId: 13463, name: 'Dreamfoil', category: 'Herbs & Flasks' }) },
      { hiddenStapleIds: [], extraStapleItems: [] });
    handleUpdate(s);
    click(find(s.host, (n) => n.getAttribute('data-list') === 'watchlist'));
    await settle();
    click(byId(s.host, 'cv-market-add-item'));
    await settle();
    const dialog = byId(s.host, 'cv-market-add');
    assert.ok(texts(dialog).includes('Add Item to Watchlist'));
    byId(s.host, 'cv-market-add-input').value = 'Dreamfoil';
    const saves = s.named('saveConfig').length;
    click(byId(s.host, 'cv-market-add-go'));
    await settle();
    assert.equal(byId(s.host, 'cv-market-add'), undefined, 'the dialog closes');
    assert.deepEqual(s.shell.state.marketWatchlist, [13463]);
    assert.equal(s.named('saveConfig').length, saves, 'the staples are left alone');
    assert.deepEqual(s.saved().extraStapleItems, []);
    assert.equal(s.shell.state.status, 'Added Dreamfoil to Watchlist');
    // Staples keep their own dialog.
    click(find(s.host, (n) => n.getAttribute('data-list') === 'staples'));
    await settle();
    click(byId(s.host, 'cv-market-add-item'));
    await settle();
    assert.ok(texts(byId(s.host, 'cv-market-add')).includes('Add Item to Staples'));
    s.handle.unmount();
  });
});

function handleUpdate(s) {
  s.handle.update();
}

describe('market wrappers', () => {
  it('send every argument under its key, with the defaults for the limit and the days', async () => {
    const { createCommandWrappers } = await import('../../ui/assets/bridge.js');
    const sent = [];
    const api = createCommandWrappers(async (command, args) => sent.push([command, args]));
    const c = { id: 'c' };
    const cases = [
      [() => api.searchAllMarketItems(c, 'R', 'lotus', 'buy', 'qty'),
        ['search_all_market_items', { client: c, realm: 'R', query: 'lotus', signalFilter: 'buy', sortBy: 'qty', limit: 80 }]],
      [() => api.searchAllMarketItems(c, undefined, 'x', undefined, undefined, 5),
        ['search_all_market_items', { client: c, query: 'x', limit: 5 }]],
      [() => api.getItemCandles(c, 'R', 13468), ['get_item_candles', { client: c, realm: 'R', itemId: 13468, days: 30 }]],
      [() => api.getItemCandles(c, undefined, 13468, 14), ['get_item_candles', { client: c, itemId: 13468, days: 14 }]],
      [() => api.readMarketSnapshot(c, 'R', []), ['read_market_snapshot', { client: c, realm: 'R', extraItems: [] }]],
      [() => api.checkMarketAutoSync(c), ['check_market_auto_sync', { client: c }]],
      [() => api.resolveMarketItemNames([1, 2]), ['resolve_market_item_names', { itemIds: [1, 2] }]],
      [() => api.resolveMarketItem('13468'), ['resolve_market_item', { input: '13468' }]],
    ];
    for (const [call, want] of cases) {
      sent.length = 0;
      await call();
      assert.deepEqual(sent, [want]);
    }
  });
});
