// The account dialog's sign-in flow on fake timers (polls every 1.5 s, the timed-out text,
// Escape versus ✕), and the Community Directory's rules: the search debounce, the search
// arguments, tag splitting, the tagline default, ages, summaries and the upload forms.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { POLL_INTERVAL_MS, TIMED_OUT_TEXT, createSignInFlow, dialogStep, openAction, profileBannerShown } from '../../ui/assets/views/account/account-logic.js';
import {
  ageText,
  cardMetaLine,
  cardUploadForm,
  communitySearchArgs,
  createDebouncer,
  createdUploadForm,
  defaultTagline,
  emptyDirectoryText,
  publishArgs,
  pulledSelection,
  splitTags,
  summaryText,
  uploadDialogTexts,
  withServerIdCleared,
} from '../../ui/assets/views/addons/community-logic.js';
import { fakeTimers, settle } from './client-fixtures.mjs';

const flush = settle;

function fakeApi(polls) {
  const calls = [];
  return {
    calls,
    startBnetOAuthLogin: async () => {
      calls.push('start');
      return { pollToken: 'pt', authorizeUrl: 'http://svc/auth/login?state=s', callbackUrl: 'http://127.0.0.1:5000/auth/callback' };
    },
    pollBnetOAuthLogin: async (token) => {
      calls.push(`poll:${token}`);
      const next = polls.shift() ?? { status: 'pending' };
      if (next instanceof Error) throw next;
      return next;
    },
    cancelBnetOAuthLogin: async () => {
      calls.push('cancel');
      return null;
    },
  };
}

function flowWith(polls) {
  const timers = fakeTimers(0);
  const api = fakeApi(polls);
  const opened = [];
  const signedIn = [];
  const flow = createSignInFlow({ api, timers, openExternal: (url) => opened.push(url), onSignedIn: (s) => signedIn.push(s), humanize: (e) => `humane: ${e.message}` });
  return { timers, api, opened, signedIn, flow };
}

describe('sign-in flow', () => {
  it('starts, opens the browser and polls every 1.5 s until complete', async () => {
    const auth = { loggedIn: true, user: { battletag: 'Ana#1234' } };
    const { timers, api, opened, signedIn, flow } = flowWith([{ status: 'pending' }, { status: 'complete', auth }]);
    const started = flow.start();
    assert.equal(flow.state.signInStarting, true);
    await started;
    assert.equal(flow.state.signInStarting, false);
    assert.deepEqual(opened, ['http://svc/auth/login?state=s']);
    assert.equal(flow.state.pendingSignIn.callbackUrl, 'http://127.0.0.1:5000/auth/callback');
    await timers.advance(POLL_INTERVAL_MS - 1);
    assert.deepEqual(api.calls, ['start']);
    await timers.advance(1);
    assert.deepEqual(api.calls, ['start', 'poll:pt']);
    await timers.advance(POLL_INTERVAL_MS);
    assert.deepEqual(signedIn, [auth]);
    assert.equal(flow.state.pendingSignIn, null);
    await timers.advance(POLL_INTERVAL_MS * 3);
    assert.equal(api.calls.length, 3, 'no poll after completion');
    assert.equal(timers.count, 0);
  });

  it('ends waiting with the error line on expired, error and failed polls', async () => {
    const cases = [
      [{ status: 'expired' }, TIMED_OUT_TEXT],
      [{ status: 'error', error: '' }, TIMED_OUT_TEXT],
      [{ status: 'error', error: 'Battle.net refused the sign-in.' }, 'Battle.net refused the sign-in.'],
      [new Error('connect error'), 'humane: connect error'],
    ];
    for (const [answer, text] of cases) {
      const { timers, flow, api } = flowWith([answer]);
      await flow.start();
      await timers.advance(POLL_INTERVAL_MS);
      assert.equal(flow.state.authError, text);
      assert.equal(flow.state.pendingSignIn, null);
      assert.equal(dialogStep(null, flow.state), 'idle');
      await timers.advance(POLL_INTERVAL_MS * 2);
      assert.equal(api.calls.filter((c) => c.startsWith('poll')).length, 1);
    }
  });

  it('a failed start shows its text and leaves the flow idle', async () => {
    const opened = [];
    const api = { startBnetOAuthLogin: async () => { throw new Error('Battle.net sign-in is not configured'); } };
    const failing = createSignInFlow({ api, timers: fakeTimers(), openExternal: (u) => opened.push(u), humanize: (e) => e.message });
    await failing.start();
    assert.equal(failing.state.authError, 'Battle.net sign-in is not configured');
    assert.equal(failing.state.signInStarting, false);
    assert.equal(failing.state.pendingSignIn, null);
    assert.deepEqual(opened, []);
  });

  it('✕ cancels on the system side, Escape only forgets; both stop the polls', async () => {
    for (const [how, cancels] of [['cancel', true], ['dismiss', false]]) {
      const { timers, api, flow } = flowWith([]);
      await flow.start();
      flow[how]();
      await flush();
      assert.equal(flow.state.pendingSignIn, null);
      assert.equal(api.calls.includes('cancel'), cancels, how);
      await timers.advance(POLL_INTERVAL_MS * 4);
      assert.equal(api.calls.filter((c) => c.startsWith('poll')).length, 0, how);
    }
  });

  it('drops a poll answer that arrives after the sign-in was cancelled', async () => {
    const timers = fakeTimers(0);
    let answer;
    const api = {
      startBnetOAuthLogin: async () => ({ pollToken: 'pt', authorizeUrl: 'u', callbackUrl: 'c' }),
      pollBnetOAuthLogin: () => new Promise((resolve) => (answer = resolve)),
      cancelBnetOAuthLogin: async () => null,
    };
    const signedIn = [];
    const flow = createSignInFlow({ api, timers, openExternal: () => {}, onSignedIn: (s) => signedIn.push(s) });
    await flow.start();
    await timers.advance(POLL_INTERVAL_MS);
    flow.cancel();
    answer({ status: 'complete', auth: { loggedIn: true } });
    await flush();
    assert.deepEqual(signedIn, []);
    assert.equal(flow.state.authError, null);
  });

  it('opening starts at once only when signed out with nothing under way', () => {
    assert.equal(openAction(null, { pendingSignIn: null, signInStarting: false }), 'start');
    assert.equal(openAction({ loggedIn: false }, { pendingSignIn: { pollToken: 'x' }, signInStarting: false }), 'refresh');
    assert.equal(openAction({ loggedIn: false }, { pendingSignIn: null, signInStarting: true }), 'refresh');
    assert.equal(openAction({ loggedIn: true }, { pendingSignIn: null, signInStarting: false }), 'refresh');
    assert.equal(dialogStep({ loggedIn: true }, { pendingSignIn: { pollToken: 'x' } }), 'signed-in');
    assert.equal(dialogStep(null, { pendingSignIn: { pollToken: 'x' } }), 'waiting');
  });

  it('shows the profile banner only while signed in without the scope and not dismissed', () => {
    const auth = { loggedIn: true };
    assert.equal(profileBannerShown({ auth, hasBnetProfileScope: false, profileBannerDismissed: false }), true);
    assert.equal(profileBannerShown({ auth, hasBnetProfileScope: true, profileBannerDismissed: false }), false);
    assert.equal(profileBannerShown({ auth, hasBnetProfileScope: false, profileBannerDismissed: true }), false);
    assert.equal(profileBannerShown({ auth: { loggedIn: false }, hasBnetProfileScope: false, profileBannerDismissed: false }), false);
  });
});

describe('community directory', () => {
  it('debounces quick changes into one search 180 ms after the last', async () => {
    const timers = fakeTimers(0);
    let searches = 0;
    const debounced = createDebouncer(() => (searches += 1), 180, timers);
    for (let i = 0; i < 5; i++) {
      debounced.schedule();
      await timers.advance(100);
    }
    assert.equal(searches, 0);
    await timers.advance(79);
    assert.equal(searches, 0);
    await timers.advance(1);
    assert.equal(searches, 1);
    debounced.schedule();
    debounced.now();
    assert.equal(searches, 2, 'refresh runs at once');
    await timers.advance(500);
    assert.equal(searches, 2, 'and drops the waiting one');
  });

  it('builds the search arguments from the tab state', () => {
    const client = { flavor: 'classic_era', name: 'Era' };
    assert.deepEqual(communitySearchArgs({ query: '  elv ', scope: 'client', sort: 'recent', mineOnly: true }, client), {
      kind: 'addon', flavor: 'classic_era', faction: null, query: 'elv', sort: 'recent', mineOnly: true,
    });
    assert.equal(communitySearchArgs({ query: '', scope: 'all', sort: 'popular', mineOnly: false }, client).flavor, null);
    assert.equal(communitySearchArgs({ query: '', scope: 'client', sort: 'popular', mineOnly: false }, null).flavor, null);
  });

  it('splits tags at commas, trimmed, empty pieces dropped', () => {
    assert.deepEqual(splitTags(' raiding, ,leveling ,,  forever  '), ['raiding', 'leveling', 'forever']);
    assert.deepEqual(splitTags('   '), []);
    assert.deepEqual(splitTags('one'), ['one']);
  });

  it('fills the tagline, version and tags of an upload', () => {
    const addons = [1, 2, 3].map((i) => ({ provider: 'git_hub', externalId: `o/r${i}`, name: `R${i}`, role: 'GitHub' }));
    const made = publishArgs({ localPackId: 'custom-1', serverPackId: null, name: '  Kit ', tagline: '  ', description: ' d ', flavor: 'forever', version: ' ', tagsInput: 'a, b', addons });
    assert.deepEqual(made.args, {
      localPackId: 'custom-1', serverPackId: null, name: 'Kit', tagline: '3 addons for forever', description: 'd', flavor: 'forever', version: '1.0.0', tags: ['a', 'b'],
      addons: addons.map(({ provider, externalId, name }) => ({ provider, externalId, name })),
    });
    assert.equal(defaultTagline(1, 'retail'), '1 addon for retail');
    assert.equal(defaultTagline(1234, 'retail'), `${(1234).toLocaleString()} addons for retail`);
    assert.deepEqual(publishArgs({ name: '   ', addons }), { error: 'Pack name is required.' });
  });

  it('writes ages in whole days, months of 30 and years of 365', () => {
    const now = 1_800_000_000;
    const day = 86400;
    const cases = [
      [now, 'Today'], [now + 5 * day, 'Today'], [now - day + 1, 'Today'], [now - day, '1d ago'], [now - 29 * day, '29d ago'],
      [now - 30 * day, '1mo ago'], [now - 364 * day, '12mo ago'], [now - 365 * day, '1y ago'], [now - 800 * day, '2y ago'],
    ];
    for (const [at, text] of cases) assert.equal(ageText(at, now), text, String(now - at));
    assert.equal(cardMetaLine({ version: '1.2.0', flavor: 'retail', downloads: 1234, updatedAt: now - 2 * day }, now), `v1.2.0 • retail • ↓ ${(1234).toLocaleString()} • 2d ago`);
    assert.equal(cardMetaLine({ version: '1.2.0', flavor: 'retail', downloads: 0, updatedAt: 0 }, now), 'v1.2.0 • retail • ↓ 0');
  });

  it('counts in the summary and the dialog with singular and plural words', () => {
    assert.equal(summaryText(1, 1), 'Showing 1 of 1 community addon pack');
    assert.equal(summaryText(5, 12), 'Showing 5 of 12 community addon packs');
    assert.equal(summaryText(0, 0), 'Showing 0 of 0 community addon packs');
    const form = { serverPackId: null, name: 'x', addons: [{}] };
    assert.equal(uploadDialogTexts(form, false).subtitle, 'Your BattleTag is never shown publicly on uploaded packs • 1 addon');
    assert.deepEqual(uploadDialogTexts({ ...form, addons: [{}, {}], serverPackId: 's1' }, false), {
      title: 'Update Addon Pack on Server', subtitle: 'Your BattleTag is never shown publicly on uploaded packs • 2 addons', submit: 'Push Pack Update', submitDisabled: false,
    });
    assert.equal(uploadDialogTexts({ ...form, name: ' ' }, false).submitDisabled, true);
    assert.deepEqual([uploadDialogTexts(form, true).submit, uploadDialogTexts(form, true).submitDisabled], ['Uploading...', true]);
    assert.equal(uploadDialogTexts(form, false).title, 'Upload Addon Pack to Server');
  });

  it('words the empty directory by its filters', () => {
    assert.match(emptyDirectoryText({ query: ' ', mineOnly: false }, 'Retail').text, /^Be the first to publish an addon pack for Retail!/);
    assert.match(emptyDirectoryText({ query: 'x', mineOnly: false }, 'Retail').text, /^No packs matched/);
    assert.match(emptyDirectoryText({ query: '', mineOnly: true }, 'Retail').text, /^No packs matched/);
  });

  it('makes a card upload or update by its server id and author', () => {
    const card = { id: 'custom-1', custom: true, name: 'Kit', tagline: 't', addons: [{ provider: 'tuk_ui', externalId: 'elvui', name: 'ElvUI', role: 'TukUI' }] };
    const cases = [
      [{ id: 'custom-1' }, 'Upload', null],
      [{ id: 'custom-1', serverId: 's1' }, 'Update', 's1'],
      [{ id: 'custom-1', serverId: 's1', author: 'Ana#1234' }, 'Update', 's1'],
      [{ id: 'custom-1', serverId: 's1', author: 'Bo#77' }, 'Upload', null],
    ];
    for (const [stored, label, serverPackId] of cases) {
      const made = cardUploadForm(card, stored, 'Ana#1234', 'retail');
      assert.equal(made.label, label);
      assert.equal(made.form.serverPackId, serverPackId);
    }
    const plain = cardUploadForm(card, { id: 'custom-1', tags: ['a', 'b'], version: '2.0.0' }, null, 'retail').form;
    assert.deepEqual([plain.tagsInput, plain.version, plain.description, plain.localPackId], ['a, b', '2.0.0', '', 'custom-1']);
    assert.deepEqual(plain.addons, [{ provider: 'tuk_ui', externalId: 'elvui', name: 'ElvUI' }]);
    const starter = cardUploadForm({ ...card, id: 'combat-qol', custom: false }, null, null, 'classic').form;
    assert.deepEqual([starter.localPackId, starter.tagsInput, starter.version], [null, 'classic', '1.0.0']);
    const created = createdUploadForm({ id: 'custom-9', name: 'N', tagline: 'T', flavor: 'forever', addons: [] });
    assert.deepEqual([created.localPackId, created.serverPackId, created.version, created.tagsInput], ['custom-9', null, '1.0.0', 'forever']);
  });

  it('hands a pulled pack to the install and clears deleted server ids', () => {
    const pulled = { id: 'community-p1', name: 'Kit', tagline: 't', flavor: 'retail', addons: [{ provider: 'curse_forge', externalId: '1', name: 'A' }] };
    assert.deepEqual(pulledSelection(pulled), { id: 'community-p1', name: 'Kit', tagline: 't', badge: 'Community', flavors: ['retail'], addons: [{ provider: 'curse_forge', externalId: '1', name: 'A', role: 'CurseForge' }] });
    const settings = { closeToTray: true, customPacks: [{ id: 'a', serverId: 's1' }, { id: 'b', serverId: 's2' }, { id: 'c' }] };
    assert.deepEqual(withServerIdCleared(settings, 's1').customPacks, [{ id: 'a', serverId: null }, { id: 'b', serverId: 's2' }, { id: 'c' }]);
    assert.equal(withServerIdCleared(settings, 's1').closeToTray, true);
  });
});

describe('community wrappers', () => {
  it('take one object and fill their defaults', async () => {
    const { createCommandWrappers } = await import('../../ui/assets/bridge.js');
    const sent = [];
    const api = createCommandWrappers(async (command, args) => sent.push([command, args]));
    await api.searchCommunityPacks({ query: 'elv' });
    await api.searchCommunityPacks();
    await api.publishAddonPackToServer({ name: 'N', tagline: 'T', flavor: 'retail', addons: [] });
    await api.fetchCommunityPack('p1');
    await api.pullCommunityAddonPack('p1');
    await api.deleteCommunityPack('p1');
    assert.deepEqual(sent, [
      ['search_community_packs', { kind: null, flavor: null, faction: null, query: 'elv', sort: 'popular', mineOnly: false }],
      ['search_community_packs', { kind: null, flavor: null, faction: null, query: '', sort: 'popular', mineOnly: false }],
      ['publish_addon_pack_to_server', { localPackId: null, serverPackId: null, name: 'N', tagline: 'T', description: '', flavor: 'retail', version: '1.0.0', tags: [], addons: [] }],
      ['fetch_community_pack', { packId: 'p1', preview: false }],
      ['pull_community_addon_pack', { serverPackId: 'p1' }],
      ['delete_community_pack', { serverPackId: 'p1' }],
    ]);
  });
});
