import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fakeDocument } from './fake-dom.mjs';

const page = fakeDocument();
globalThis.document = page.document;
const { mountWclTab } = await import('../../ui/assets/views/parses/wcl-tab.js');

const walk = (node, out = []) => {
  out.push(node);
  for (const child of node.childNodes ?? []) walk(child, out);
  return out;
};
const texts = (host) => walk(host).filter((n) => n.nodeType !== 3).map((n) => n.textContent);
const button = (host, label) => walk(host).find((n) => n.tagName?.toLowerCase() === 'button' && n.textContent === label);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const click = (node) => node.dispatchEvent({ type: 'click', preventDefault() {} });

const CLIENT = { id: 'c1', name: 'Era', flavor: 'classic_era' };
const CONNECTED = { configured: true, source: 'settings', clientIdPreview: 'abcd…wxyz', verified: true,
  limitPerHour: 3600, pointsSpentThisHour: 10, pointsResetInSec: 100, error: null };
const ANALYSIS = {
  code: 'ABCDEFGH12345678', title: 'Raid', zoneName: 'Molten Core', startTime: 0, webUrl: 'https://x/reports/A',
  players: [{ id: 1, name: 'Aria', className: 'Mage', spec: 'Fire' }],
  selectedPlayer: { id: 1, name: 'Aria', className: 'Mage', spec: 'Fire', wclCharacterId: null },
  killsCount: 0, wipesCount: 1, avgKillParse: null, bestKillParse: null, totalMisses: 0, totalDeaths: 0,
  missingEnchants: [],
  findings: [{ severity: 'high', category: 'Consumables & Pre-Pull', title: 'T', estimatedDpsGain: '+75 to +140 DPS',
    detail: 'd', action: 'a', marketSearchTerms: ['Flask of Supreme Power'] }],
  pulls: [{ fightId: 4, bossName: 'Lucifron', kill: false, bossPct: 40, durationSec: 90, dps: 100, raidRank: 1,
    raidDpsCount: 1, activePct: 100, missCount: 0, abilities: [], missingConsumables: [], pullNotes: [] }],
};

// The configured sites (null: the command answers nothing).
const siteBases = { current: null };

// What the next "save_wcl_credentials" answers (a connected status unless a test says otherwise).
const setupSave = { current: null };

function setup(status) {
  setupSave.current = null;
  const calls = [];
  const toasts = [];
  const views = [];
  const api = {
    getWclAuthStatus: async (...args) => { calls.push(['status', ...args]); return status; },
    discoverWtfCharacters: async () => [],
    saveWclCredentials: async (...args) => { calls.push(['save', ...args]); return setupSave.current ? setupSave.current() : CONNECTED; },
    analyzeWclReport: async (...args) => { calls.push(['analyze', ...args]); return ANALYSIS; },
    fetchWclCharacterProfile: async () => { throw new Error('Error: not found'); },
    openExternal: async (url) => { calls.push(['open', url]); },
    getWclSiteBases: async () => siteBases.current,
  };
  const shell = { showStatus: (text, isError) => toasts.push([text, Boolean(isError)]), reloadConfig: async () => calls.push(['reload']),
    openView: (...args) => views.push(args), beginAction: () => calls.push(['begin']),
    // As the shell's: the bridge's opener, a failure told as an error.
    openPage: (url) => Promise.resolve().then(() => api.openExternal(url)).catch((error) => toasts.push([error.message.replace(/^Error: /, ''), true])) };
  const escapes = [];
  const pushEscape = (close) => {
    escapes.push(close);
    return () => escapes.splice(escapes.indexOf(close), 1);
  };
  const host = document.createElement('div');
  const handle = mountWclTab(host, { state: { clients: [CLIENT], selectedClientId: 'c1', settings: {} }, shell, api, pushEscape });
  return { host, handle, calls, toasts, views, escapes, api };
}

test('not connected: setup card, and a blank secret sends nothing', async () => {
  const { host, calls, toasts } = setup({ configured: true, source: 'settings', error: 'Warcraft Logs rejected your API credentials (x).' });
  await settle();
  assert.deepEqual(calls[0], ['status', 'classic_era', true]);
  const all = texts(host);
  assert.ok(all.includes('Setup Required'));
  assert.ok(all.includes('Connect Warcraft Logs in 30 Seconds'));
  assert.ok(all.includes('Warcraft Logs rejected your API credentials (x).'));
  assert.equal(button(host, 'Report Coach'), undefined);
  click(button(host, 'Verify & Connect'));
  await settle();
  assert.deepEqual(toasts, [['Paste both your Client ID and Client Secret first.', true]]);
  assert.equal(calls.filter((c) => c[0] === 'save').length, 0);
});

test('connected: analyse a report and follow a finding to the market', async () => {
  const { host, calls, views } = setup(CONNECTED);
  await settle();
  assert.ok(texts(host).includes('WCL Connected • 3590'));
  click(button(host, 'Analyze Raid'));
  await settle();
  assert.ok(texts(host).includes('Paste a Warcraft Logs report URL or 16-character report code.'));
  const input = walk(host).find((n) => n.className === 'wcl-report-input');
  input.value = ' ABCDEFGH12345678 ';
  input.dispatchEvent({ type: 'input', target: input });
  click(button(host, 'Analyze Raid'));
  await settle();
  assert.deepEqual(calls.find((c) => c[0] === 'analyze'), ['analyze', CLIENT, 'ABCDEFGH12345678', null]);
  assert.ok(calls.some((c) => c[0] === 'reload'));
  const all = texts(host);
  assert.ok(all.includes('Action Plan to 90%+ for Aria'));
  assert.ok(all.includes('High Impact'));
  assert.ok(all.includes('Wipes (1)'));
  click(button(host, 'Flask of Supreme Power'));
  assert.deepEqual(views, [['market', { search: 'Flask of Supreme Power' }]]);
});

test('the scorecard shows a failure without its "Error:" prefix', async () => {
  const { host } = setup(CONNECTED);
  await settle();
  click(button(host, 'Character Scorecard'));
  await settle();
  click(button(host, 'Load Parses'));
  await settle();
  assert.ok(texts(host).includes('Select a detected character or enter your character name / WCL character URL.'));
  const name = walk(host).find((n) => n.getAttribute?.('placeholder') === 'Character Name or WCL Character URL / ID');
  name.value = 'Aria';
  name.dispatchEvent({ type: 'input', target: name });
  click(button(host, 'Load Parses'));
  await settle();
  assert.ok(texts(host).includes('not found'));
});

const field = (host, name) => walk(host).find((n) => n.getAttribute?.('data-field') === name);
const type = (input, value) => {
  input.value = value;
  input.dispatchEvent({ type: 'input', target: input });
};
const alerts = (host, text) => walk(host).filter((n) => n.getAttribute?.('role') === 'alert' && n.textContent === text);

test('a failed verify is told once, in the card, and keeps the typed secret', async () => {
  const down = 'Warcraft Logs answered HTTP 500 Internal Server Error. Please try again later.';
  const failing = { configured: true, source: 'settings', clientIdPreview: 'abcd…wxyz', verified: false, error: down };
  for (const [kind, save] of [['status', async () => failing], ['command', async () => { throw new Error(`Error: ${down}`); }]]) {
    const { host, toasts } = setup({ configured: false, source: 'none', error: null });
    await settle();
    type(field(host, 'client-id'), '9a1f-client-id');
    type(field(host, 'client-secret'), 's3cret-value');
    await settle();
    setupSave.current = save;
    click(button(host, 'Verify & Connect'));
    await settle();
    assert.equal(alerts(host, down).length, 1, `${kind}: one message in the card`);
    assert.deepEqual(toasts.filter(([text]) => text.includes('HTTP 500')), [], `${kind}: no toast besides it`);
    assert.equal(field(host, 'client-secret').value, 's3cret-value', `${kind}: the secret is kept`);
    assert.equal(field(host, 'client-id').value, '9a1f-client-id');
  }
});

test('the help dialog shows its errors inside its box', async () => {
  const { host, handle, toasts } = setup({ configured: false, source: 'none', error: null });
  await settle();
  handle.openGuide();
  await settle();
  const dialog = () => walk(host).find((n) => n.getAttribute?.('role') === 'dialog');
  assert.ok(dialog(), 'the guide opens');
  click(button(dialog(), 'Verify & Save Credentials'));
  await settle();
  const inside = (text) => walk(dialog()).some((n) => n.className === 'cv-error cv-dialog-error' && n.textContent === text);
  assert.ok(inside('Paste both your Client ID and Client Secret first.'));
  assert.deepEqual(toasts, []);
  setupSave.current = async () => { throw new Error('Error: could not write the settings'); };
  type(walk(dialog()).find((n) => n.getAttribute?.('data-field') === 'client-id'), 'id-1');
  type(walk(dialog()).find((n) => n.getAttribute?.('data-field') === 'client-secret'), 'secret-1');
  click(button(dialog(), 'Verify & Save Credentials'));
  await settle();
  assert.ok(inside('could not write the settings'));
  assert.deepEqual(toasts, []);
});

test('the API clients and claim links use the configured site hosts', async () => {
  siteBases.current = { www: 'http://127.0.0.1:4100', vanilla: 'http://127.0.0.1:4101' };
  try {
    const { host, handle, calls } = setup({ configured: false, source: 'none', error: null });
    await settle();
    const opened = () => calls.filter((c) => c[0] === 'open').map((c) => c[1]);
    click(button(host, 'Open WCL API Clients'));
    handle.openGuide();
    await settle();
    const dialog = walk(host).find((n) => n.getAttribute?.('role') === 'dialog');
    click(button(dialog, 'Claim'));
    await settle();
    const claim = walk(host).find((n) => n.tagName?.toLowerCase() === 'a' && n.textContent === 'http://127.0.0.1:4101/profile');
    assert.ok(claim, 'the claim link shows the configured site');
    click(claim);
    await settle();
    assert.deepEqual(opened(), ['http://127.0.0.1:4100/api/clients', 'http://127.0.0.1:4101/profile']);
  } finally {
    siteBases.current = null;
  }
});

test('links open through the bridge opener, each click begins an action, and Escape reaches the help dialog', async () => {
  const { host, handle, calls, toasts, escapes, api } = setup({ configured: false, source: 'none', error: null });
  await settle();
  const opened = () => calls.filter((c) => c[0] === 'open').map((c) => c[1]);
  click(button(host, 'Open WCL API Clients'));
  await settle();
  assert.deepEqual(opened(), ['https://www.warcraftlogs.com/api/clients']);
  assert.ok(calls.some((c) => c[0] === 'begin'), 'the click clears an earlier error');
  handle.openGuide();
  await settle();
  assert.equal(escapes.length, 1, 'the help dialog is on the Escape stack');
  escapes[escapes.length - 1]();
  await settle();
  assert.equal(walk(host).find((n) => n.getAttribute?.('role') === 'dialog'), undefined, 'Escape closes it');
  api.openExternal = async () => { throw new Error('Error: no browser'); };
  click(button(host, 'Open WCL API Clients'));
  await settle();
  assert.deepEqual(toasts.at(-1), ['no browser', true], 'a failed opener is told');
});
