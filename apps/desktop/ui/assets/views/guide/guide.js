// The leveling-guide screen: one client's guide characters, their route setup, the route
// with its next step, progress, class plan and step cards, the packs and help dialogs, and a
// poll of the guide state that follows the character played in the game. The rules are in
// guide-logic.js; every text from a dataset, a pack or the game goes in as text.
import { humanizeError } from '../../bridge.js';
import { copyText } from '../../kit/dom-kit.js';
import { el } from '../../kit/el.js';
import { h, render } from '../../kit/h.js';
import { ConfirmDialog, Dialog, TabRow } from '../../kit/parts.js';
import * as G from './guide-logic.js';
import { openPacksDialog, packsDialogState, saveDownload } from './guide-packs.js';

export function mount(container, firstCtx) {
  let ctx = firstCtx;
  // The shell's loading line is not part of the rendered screen.
  container.replaceChildren();
  const api = () => ctx.api;
  const shell = () => ctx.shell;
  const client = () => shell().selectedClient();
  const toast = (text, isError = false) => shell().showStatus(text, isError);
  const fail = (error) => toast(humanizeError(error), true);
  // Each action the user starts clears the error an earlier one left in the toast.
  const begin = () => shell().beginAction();
  const nowSeconds = () => Math.floor(Date.now() / 1000);

  const v = {
    clientKey: null, loading: false, dataset: null, state: null, packList: null, snapshot: new Map(),
    busy: {}, setupOpen: false, setupFor: null, setupComplete: null, addOpen: false, renameOpen: false,
    filters: { search: '', visibility: 'recent-5', chapter: 'all', category: 'all' },
    collapsed: new Set(), notes: new Map(), deferredOpen: false, planOpen: false, planTab: 'skills', planAll: false,
    activeChoice: null, activeFor: null, catchUpText: '', catchUpFor: null, copiedAt: 0, polling: false,
    nameDraft: '', focusName: false, helpTab: null, confirm: null,
  };
  const packsState = packsDialogState();
  let packsDialog = null;
  let pollTimer = null;
  let gone = false;

  const route = G.memo((settings, steps) => G.buildRoute(settings, steps));
  const summary = G.memo((r, progress) => G.summarize(r, progress));
  const listed = G.memo((r, s, key, settings) => G.listedSteps(r, s, v.filters, settings));

  const button = (text, onclick, { primary = false, danger = false, disabled = false, title, action, cls = '' } = {}) =>
    h('button', { type: 'button', class: `cv-button${primary ? ' cv-primary' : ''}${danger ? ' cv-danger' : ''}${cls ? ` ${cls}` : ''}`, text, title, disabled, 'data-action': action, onclick });
  const pill = (text, kind = '', title) => h('span', { class: `cv-pill${kind ? ` cv-pill-${kind}` : ''}`, text, title });
  const colourTag = (text, colour, title) => h('span', { class: 'cv-guide-cat', style: `color:${colour};border-color:${colour}`, text, title });

  // ---- loading and polling ---------------------------------------------------------------

  function applyState(state, { note = true } = {}) {
    if (!state) return;
    v.state = state;
    if (note && state.syncNote) toast(state.syncNote);
  }

  // Not an action: the screen's read as it opens or its client changes.
  async function load() {
    const c = client();
    const key = c ? `${c.id}\n${c.addonsPath}` : null;
    v.clientKey = key;
    if (!c) {
      draw();
      return;
    }
    v.loading = true;
    v.snapshot = new Map();
    draw();
    try {
      const [dataset, state, packList] = await Promise.all([
        api().getLevelingGuideDataset(),
        api().getGuideState(c, null),
        api().listLevelingPacks().catch(() => null),
      ]);
      if (gone || v.clientKey !== key) return;
      v.snapshot = G.seenSnapshot(state);
      v.dataset = dataset;
      v.packList = packList;
      applyState(state);
    } catch (error) {
      if (!gone && v.clientKey === key) fail(error);
    } finally {
      if (!gone && v.clientKey === key) {
        v.loading = false;
        draw();
      }
    }
  }

  async function fullReload() {
    const c = client();
    const [dataset, state, packList] = await Promise.all([
      api().getLevelingGuideDataset(), api().getGuideState(c, null), api().listLevelingPacks(),
    ]);
    v.dataset = dataset;
    v.packList = packList;
    applyState(state, { note: false });
    draw();
  }

  // Not an action: the timer's and the window focus's re-read.
  async function poll() {
    if (gone || v.polling || v.loading || document.hidden || !client()) return;
    v.polling = true;
    const key = v.clientKey;
    try {
      let state = await api().getGuideState(client(), null);
      if (gone || key !== v.clientKey) return;
      const fresh = G.freshlySeen(state, v.snapshot);
      v.snapshot = G.seenSnapshot(state);
      if (fresh && fresh.id !== state.lastCharacterId) {
        state = await api().selectGuideCharacter(client(), fresh.id);
        if (gone || key !== v.clientKey) return;
        v.snapshot = G.seenSnapshot(state);
      }
      applyState(state);
      draw();
    } catch {
      // a failed poll stays silent
    } finally {
      v.polling = false;
    }
  }
  const onFocus = () => poll();
  window.addEventListener('focus', onFocus);
  pollTimer = setInterval(poll, G.POLL_MS);

  // Runs a guide command that answers the guide state; `continues` marks the follow-up of an
  // action already begun (whose error must stay in the toast); `failed(reason)` words a
  // failure that names what was not done.
  // A note that was not stored is told: its text stays in the field for another try.
  const noteNotSaved = (reason) => `Could not save the note: ${reason}`;
  async function act(busyKey, work, { success, failed = null, silent = false, continues = false } = {}) {
    if (busyKey) {
      if (v.busy[busyKey]) return null;
      v.busy[busyKey] = true;
      draw();
    }
    if (!continues) begin();
    try {
      const state = await work();
      applyState(state, { note: false });
      if (success) toast(typeof success === 'function' ? success(state) : success);
      return state;
    } catch (error) {
      if (failed) toast(failed(humanizeError(error)), true);
      else if (!silent) fail(error);
      return null;
    } finally {
      if (busyKey) v.busy[busyKey] = false;
      draw();
    }
  }

  // ---- derived -----------------------------------------------------------------------------

  function model() {
    const state = v.state;
    const character = G.currentCharacter(state);
    const pack = G.activePack(v.packList);
    const faction = G.packFaction(pack);
    const cls = character ? G.classKey(character) : '';
    const plan = G.classPlan(v.dataset, cls);
    const spec = G.planSpec(plan, cls, character?.settings?.spec);
    const settings = character?.settings ?? null;
    const complete = G.settingsComplete(settings);
    const r = complete ? route(settings, v.dataset?.steps ?? []) : [];
    const sum = summary(r, character?.progress ?? {});
    return { state, character, pack, faction, cls, plan, spec, settings, complete, route: r, summary: sum };
  }

  // The setup panel opens for a new character or incomplete settings and closes once complete.
  function followSetup(m) {
    const id = m.character?.id ?? null;
    if (id !== v.setupFor) {
      v.setupFor = id;
      v.setupOpen = Boolean(m.character) && !m.complete;
      v.setupComplete = m.complete;
    } else if (m.complete !== v.setupComplete) {
      v.setupComplete = m.complete;
      v.setupOpen = !m.complete;
    }
    const activeKey = `${id}\n${m.summary.next?.id ?? ''}\n${m.route.length}`;
    if (activeKey !== v.activeFor) {
      v.activeFor = activeKey;
      v.activeChoice = (m.summary.next ?? m.route[m.route.length - 1])?.id ?? null;
    }
    const level = m.character?.live?.level ?? 0;
    const catchKey = `${id}\n${level}`;
    if (catchKey !== v.catchUpFor) {
      v.catchUpFor = catchKey;
      if (level >= 2 && level <= 60) v.catchUpText = String(level);
      else if (!v.catchUpText) v.catchUpText = '35';
    }
  }

  // ---- actions -----------------------------------------------------------------------------

  const characterArgs = (m) => [client(), m.character.id];

  async function installCompanion() {
    if (v.busy.install) return;
    v.busy.install = true;
    draw();
    let ok = false;
    try {
      ok = await shell().installCompanion(client());
    } finally {
      v.busy.install = false;
    }
    const m = model();
    await act(null, () => api().getGuideState(client(), m.character?.id ?? null), { continues: true });
    if (ok) toast(G.INSTALLED_TEXT);
  }

  function syncCompanion() {
    const id = model().character?.id ?? null;
    return act('sync', () => api().getGuideState(client(), id), { success: (state) => state?.syncNote || G.SYNCED_TEXT });
  }

  async function updateGuide() {
    if (v.busy.update) return;
    begin();
    v.busy.update = true;
    draw();
    try {
      const dataset = await api().refreshLevelingGuide(client());
      v.dataset = dataset;
      applyState(await api().getGuideState(client(), null), { note: false });
      toast(G.updatedGuideText(dataset?.steps?.length ?? 0));
    } catch (error) {
      fail(error);
    } finally {
      v.busy.update = false;
      draw();
    }
  }

  function select(id) {
    return act(null, () => api().selectGuideCharacter(client(), id), { silent: true });
  }

  function chooseSetting(m, field, value) {
    const settings = G.chooseSetting(m.settings, field, value, m.faction);
    return act('settings', () => api().updateGuideRouteSettings(client(), m.character.id, settings)).then((state) => {
      if (state && field === 'start' && G.settingsComplete(settings)) {
        v.setupOpen = false;
        v.setupComplete = true;
        draw();
      }
    });
  }

  const setStatus = (m, stepId, status) => act(null, () => api().setGuideStepStatus(...characterArgs(m), stepId, status));

  // Asks once (drawn with the screen); answers a promise of true (go on) or false.
  function confirm(text, confirmLabel) {
    return new Promise((resolve) => {
      v.confirm = { text, confirmLabel, answer: (yes) => {
        v.confirm = null;
        draw();
        resolve(yes);
      } };
      draw();
    });
  }

  function pickBackup() {
    const input = el('input', { type: 'file', accept: '.json,application/json', class: 'cv-offscreen' });
    input.addEventListener('change', async () => {
      const file = input.files?.[0];
      input.value = '';
      input.remove();
      if (!file) return;
      const text = await file.text();
      await act(null, () => api().importGuideBackup(client(), text), { success: 'Imported guide progress backup.' });
    });
    document.body.append(input);
    input.click();
  }

  async function exportBackup() {
    begin();
    try {
      const text = await api().exportGuideBackup();
      saveDownload(G.backupFileName(new Date()), text);
      toast(G.exportedBackupText());
    } catch (error) {
      fail(error);
    }
  }

  function openPacks() {
    packsDialog?.close();
    packsDialog = openPacksDialog(packsState, {
      api: api(),
      client,
      auth: () => ctx.state?.auth ?? null,
      packList: () => v.packList,
      fullReload,
      reloadPacks: async () => {
        v.packList = await api().listLevelingPacks();
        draw();
      },
      toast,
      begin,
      requestLogin: (action) => shell().requestSignIn(action),
      pushEscape: ctx.pushEscape,
    });
  }

  // ---- drawing: the frame ------------------------------------------------------------------

  function header(m) {
    const c = client();
    const state = m.state;
    const packCount = v.packList?.packs?.length ?? 0;
    const buttons = [];
    if (state && state.companionInstalled && !state.companionGuideReady) {
      buttons.push(button(v.busy.install ? 'Installing…' : state.companionInstalled ? 'Upgrade In-Game Guide' : 'Install In-Game Guide', installCompanion, { primary: true, disabled: v.busy.install, action: 'install-guide' }));
    }
    buttons.push(button(G.packsButtonText(packCount), openPacks, { action: 'open-packs' }));
    buttons.push(button(v.busy.sync ? 'Syncing…' : 'Sync Companion', syncCompanion, { disabled: v.busy.sync, action: 'sync' }));
    if (!m.pack || m.pack.isBuiltin) {
      buttons.push(button(v.busy.update ? 'Updating…' : 'Update Guide', updateGuide, { disabled: v.busy.update, title: `Fetch latest route data from ${G.GUIDE_HOST}/guide`, action: 'update-guide' }));
    }
    buttons.push(button('Guide (?)', openHelp, { action: 'help' }));
    return h('header', { class: 'cv-guide-header' },
      h('div', { class: 'cv-guide-title' },
        h('div', { class: 'cv-guide-title-row' },
          h('h1', { text: 'Leveling Guide' }),
          m.pack ? h('button', { type: 'button', class: 'cv-guide-chip', 'data-action': 'pack-chip', title: 'Click to switch, build/export JSON, upload, or browse community Leveling Packs', text: `${m.pack.name} v${m.pack.version}`, onclick: openPacks }) : null),
        h('p', { class: 'cv-muted cv-guide-subtitle', text: G.subtitle(m.pack, c?.name ?? '') })),
      h('div', { class: 'cv-guide-actions' }, ...buttons));
  }

  // One line above the route: the heading, its explanation (cut, whole in the tooltip) and the
  // one install button of the screen.
  function companionBanner(m) {
    if (!m.state || m.state.companionInstalled) return null;
    const why = 'Install Corvanthe Companion into this client to show the in-game step HUD (/cvguide), track quest objectives, set waypoints and detect where your character is on the route.';
    return h('div', { class: 'cv-card cv-guide-banner' },
      h('div', { class: 'cv-guide-banner-text', title: why },
        h('h3', { text: 'Enable the In-Game Leveling Guide HUD & Auto-Sync' }),
        h('p', { class: 'cv-muted', text: why })),
      button(v.busy.install ? 'Installing…' : 'Install Companion Addon', installCompanion, { primary: true, disabled: v.busy.install, action: 'install-companion' }));
  }

  // The characters as pills while they are few; with more, the character select below holds
  // them and the bar is its label only, so the route stays on the first screen.
  function characterBar(m) {
    const characters = m.state?.characters ?? [];
    if (characters.length > G.PILLS_SHOWN_UP_TO) {
      return h('div', { class: 'cv-guide-bar cv-guide-bar-many' }, h('span', { class: 'cv-guide-label', text: G.characterBarLabel(characters) }));
    }
    const now = nowSeconds();
    const pills = characters.map((character) => {
      const p = G.pillModel(character, characters, v.dataset, now);
      const current = character.id === m.character?.id;
      return h('button', {
        type: 'button', class: `cv-guide-pill${current ? ' cv-active' : ''}`, title: p.title, 'data-character': character.id,
        onclick: () => !current && select(character.id),
      },
      h('span', { class: 'cv-guide-dot', style: `background:${p.colour}` }),
      h('span', { class: 'cv-guide-pill-name', style: `color:${p.colour}`, text: p.name }),
      p.details ? h('span', { class: 'cv-muted', text: p.details }) : null,
      p.realm ? h('span', { class: 'cv-muted', text: p.realm }) : null,
      p.manual ? pill('Manual', 'muted') : null,
      p.newest ? h('span', { class: 'cv-guide-newest', title: 'Most recently active in WoW', text: '●' }) : null);
    });
    return h('div', { class: 'cv-guide-bar' },
      h('span', { class: 'cv-guide-label', text: G.characterBarLabel(characters) }),
      pills.length ? h('div', { class: 'cv-guide-pills' }, ...pills)
        : h('p', { class: 'cv-muted', text: m.state?.companionInstalled
          ? 'Log into WoW on any character (and /reload or log out) so Corvanthe Companion populates your characters here.'
          : 'Install Corvanthe Companion above to auto-populate your WoW characters and progress.' }));
  }

  function toolbar(m) {
    const characters = m.state?.characters ?? [];
    const selector = h('select', {
      'data-field': 'character', disabled: !characters.length, value: m.character ? m.character.id : undefined,
      onchange: (event) => select(event.currentTarget.value),
    },
    ...(characters.length ? characters.map((c) => h('option', { key: c.id, value: c.id, text: G.selectorEntry(c) }))
      : [h('option', { text: 'Waiting for Companion character sync…' })]));
    const items = [selector];
    if (m.character) {
      items.push(button(G.routeButtonText(m.settings, m.spec), () => {
        v.setupOpen = !v.setupOpen;
        draw();
      }, { action: 'route-setup' }));
      if (m.complete && m.spec) {
        items.push(button(`⚔ Build & Skills (${m.spec.shortName}) ▾`, () => {
          v.planOpen = !v.planOpen;
          draw();
        }, { action: 'plan' }));
      }
    }
    items.push(button('+ Custom', () => {
      v.addOpen = !v.addOpen;
      v.renameOpen = false;
      openNameForm('');
    }, { action: 'add' }));
    if (m.character && !m.character.live) {
      items.push(button('Rename', () => {
        v.renameOpen = !v.renameOpen;
        v.addOpen = false;
        openNameForm(m.character.name);
      }, { action: 'rename' }));
    }
    if (m.character) {
      items.push(button('Delete Character', async () => {
        const name = m.character.name;
        if (!(await confirm(`Remove ${name} and their saved leveling progress from Corvanthe?`, 'Remove'))) return;
        await act(null, () => api().deleteGuideCharacter(client(), m.character.id));
      }, { danger: true, action: 'delete-character', title: `Remove ${m.character.name} and their saved leveling progress` }));
    }
    items.push(button('Import JSON', pickBackup, { action: 'import-backup' }));
    items.push(button('Export JSON', exportBackup, { disabled: !characters.length, action: 'export-backup' }));
    const out = [h('div', { class: 'cv-guide-toolbar' }, ...items)];
    if (v.addOpen) out.push(nameForm('Add Character', async (name) => {
      const state = await act(null, () => api().addGuideCharacter(client(), name));
      if (state) {
        v.addOpen = false;
        v.setupOpen = true;
        v.setupFor = G.currentCharacter(state)?.id ?? null;
        draw();
      }
    }, () => (v.addOpen = false), 'Character name (e.g. Blackhearts)'));
    if (v.renameOpen && m.character) out.push(nameForm('Save Name', async (name) => {
      if (await act(null, () => api().renameGuideCharacter(client(), m.character.id, name))) {
        v.renameOpen = false;
        draw();
      }
    }, () => (v.renameOpen = false)));
    return out;
  }

  // The add or rename form opens with `value` typed and the focus in its field.
  function openNameForm(value) {
    v.nameDraft = value;
    v.focusName = true;
    draw();
  }

  function nameForm(label, submit, cancel, placeholder) {
    const go = () => {
      const name = v.nameDraft.trim();
      if (name) submit(name);
    };
    const input = h('input', {
      type: 'text', maxlength: 48, placeholder, 'data-field': 'character-name', value: v.nameDraft,
      oninput: (event) => (v.nameDraft = event.currentTarget.value),
      onkeydown: (event) => event.key === 'Enter' && go(),
      ref: (field) => {
        if (field && v.focusName) {
          v.focusName = false;
          field.focus();
        }
      },
    });
    return h('div', { class: 'cv-guide-form' }, input, button(label, go, { primary: true, action: 'name-submit' }), button('Cancel', () => {
      cancel();
      draw();
    }));
  }

  function liveStrip(m) {
    const s = G.liveStrip(m.character?.live, client()?.flavor, nowSeconds());
    if (!s) return null;
    return h('div', { class: 'cv-guide-live' },
      h('span', { class: 'cv-guide-synced', text: '● Companion Synced' }),
      h('span', { text: s.seen }), h('span', { text: s.level }),
      s.zone ? h('span', { text: s.zone }) : null,
      h('span', {}, h('b', { text: 'Quests: ' }), s.quests));
  }

  function setupPanel(m) {
    if (!v.setupOpen || !m.character) return null;
    const s = m.settings ?? {};
    const rows = [];
    const choiceRow = (label, options, chosen, field) => h('div', { class: 'cv-guide-choice' },
      h('span', { class: 'cv-guide-label', text: label }),
      h('div', { class: 'cv-guide-choices' }, ...options.map(([value, text]) =>
        h('button', { type: 'button', class: `cv-guide-option${value === chosen ? ' cv-active' : ''}`, 'data-choice': `${field}:${value}`, text, onclick: () => chooseSetting(m, field, value) }))));
    const raceRow = G.raceRow(s, m.cls, m.faction);
    rows.push(choiceRow(raceRow.label, raceRow.races.map((r) => [r, G.displayName(r)]), s.race, 'race'));
    if (s.race) rows.push(choiceRow('2. Class', G.classChoices(s.race, m.faction).map((c) => [c, G.displayName(c)]), s.class, 'class'));
    if (s.race && G.classAllowed(s.race, s.class, m.faction)) {
      rows.push(choiceRow('3. Continuation Route (Levels 6–30 Leg, then 30–60 Unified)', G.startChoices(s.race, m.faction).map((k) => [k, `${G.START_LABELS[k]} Route`]), s.start, 'start'));
    }
    if (m.plan?.specs?.length) {
      rows.push(choiceRow(G.specRowLabel(m.plan), m.plan.specs.map((sp) => [sp.id, sp.name]), m.spec?.id, 'spec'));
      if (m.spec) rows.push(h('p', { class: 'cv-muted' }, h('b', { text: `${m.spec.roleTag}: ` }), m.spec.whyThisSpec ?? ''));
    }
    const notes = G.routeNotes(s);
    return h('div', { class: 'cv-card cv-guide-setup' }, ...rows,
      ...notes.map((note) => h('p', { class: 'cv-guide-note', text: `⚠ ${note}` })));
  }

  function emptyState(m) {
    if (!m.character) {
      return h('div', { class: 'cv-empty cv-guide-empty' },
        h('h3', { text: 'Log Into WoW to Sync Your Tracked Characters' }),
        h('p', { class: 'cv-muted', text: 'Corvanthe Companion tracks your characters once you log into WoW and type /reload. Or click "+ Custom" to plan a route offline.' }));
    }
    return h('div', { class: 'cv-empty cv-guide-empty' },
      h('h3', { text: 'Select Race, Class, and Route Above' }),
      h('p', { class: 'cv-muted', text: "Choose your character's Race, Class, and level 6–30 continuation route (Mulgore or Durotar) to build your tailored leveling route." }));
  }

  function openHelp() {
    v.helpTab = 'hud';
    draw();
  }

  const HELP_TEXTS = {
    hud: [
      'Install Corvanthe Companion with "Install Companion Addon" on the banner above the route (shown while it is missing from this client), or from the Companion screen in the sidebar. In the game it detects your character, level, zone and position, your quest log and turned-in quests, and places you on the route.',
      'In-game commands: /cvguide opens the step HUD, /cvc guide toggles it, /cvc catchup fast-forwards to your level, /cvc sync records your progress. The minimap button opens the HUD too.',
      'Saved variables reach Corvanthe when you /reload or log out; the guide reads them on every sync and every few seconds while this screen is open.',
    ],
    route: [
      'Pick your race, class, continuation route (Mulgore or Durotar) and leveling spec; the route is built for exactly that character.',
      'Level catch-up skips low-XP filler below your level while keeping quests in your log, flight paths, class quests and essential training; Undo takes it back.',
      'Objective labels: COMPLETE (finish now), PARTIALLY COMPLETE (only the listed objectives now), PROGRESS (optional along the way).',
      '"Do Later" parks a step in the Do Later drawer to come back to; "Skip" drops it from the route for good.',
    ],
    backups: [
      `Export JSON saves a backup file that the web guide at ${G.GUIDE_HOST}/guide/ reads too; Import JSON brings one back.`,
      'Quest tracker: steps that track quests offer a /run macro ("Copy Tracker Script") that sets the game\'s quest watch to that leg\'s quests.',
    ],
  };

  function helpDialog() {
    const tab = v.helpTab;
    if (!tab) return null;
    const close = () => {
      v.helpTab = null;
      draw();
    };
    return h(Dialog, {
      id: 'cv-guide-help', title: 'Leveling Guide & In-Game Companion Sync', wide: true, onClose: close, pushEscape: ctx.pushEscape,
      footer: button('Close', close),
    },
    h(TabRow, {
      tabs: [
        { id: 'hud', label: '1. In-Game HUD & Auto-Sync', active: tab === 'hud' },
        { id: 'route', label: '2. Using the Route', active: tab === 'route' },
        { id: 'backups', label: '3. Backups & Quest Tracker', active: tab === 'backups' },
      ],
      onPick: (id) => {
        v.helpTab = id;
        draw();
      },
    }),
    ...HELP_TEXTS[tab].map((text) => h('p', { text })),
    tab === 'backups' ? button(`Open ${G.GUIDE_HOST}/guide/`, () => shell().openPage(`https://${G.GUIDE_HOST}/guide/`)) : null);
  }

  // ---- drawing: the route ------------------------------------------------------------------

  function stepConditions(step) {
    return (step.conditions ?? []).map((c) => h('span', { class: 'cv-guide-condition', text: c }));
  }

  function link(text, url) {
    if (!url) return h('span', { text });
    return h('a', { href: '#', text, onclick: (event) => {
      event.preventDefault();
      shell().openPage(url);
    } });
  }

  function stepDetails(m, step, { hero = false } = {}) {
    const out = [];
    const settings = m.settings;
    const train = G.trainBox(step, m.spec);
    if (train) {
      out.push(h('div', { class: `cv-guide-train cv-guide-train-${train.row.priority}` },
        h('b', { text: train.verdict }),
        h('div', { class: 'cv-muted', text: `${G.displayName(m.cls)} · ${m.spec.name}` }),
        (train.row.train ?? []).length ? h('div', {}, h('b', { text: 'Train: ' }), ...train.row.train.map((s) => h('span', { class: 'cv-guide-skill', text: `✓ ${s}` }))) : null,
        (train.row.skip ?? []).length ? h('div', {}, h('b', { text: 'Skip (Save Gold): ' }), ...train.row.skip.map((s) => h('span', { class: 'cv-guide-skill cv-muted', text: `⊘ ${s}` }))) : null,
        train.talent ? h('div', {}, h('b', { text: `Lv ${train.level} Talent Point: ` }), `${train.talent.tree} — ${train.talent.talent} (${train.talent.points}) `, h('span', { class: 'cv-muted', text: `— ${train.talent.note ?? ''}` })) : null,
        train.row.tip ? h('div', { text: `💡 ${train.row.tip}` }) : null));
    }
    const marks = G.liveQuestMarks(G.questIds(step, settings), m.character?.live);
    if (marks.length) out.push(h('div', { class: 'cv-guide-marks' }, ...marks.map((mark) => h('span', { class: `cv-guide-mark cv-guide-mark-${mark.kind}`, text: mark.text }))));
    if ((step.cardDetails ?? []).length) {
      out.push(h('ul', { class: 'cv-guide-details' }, ...step.cardDetails.map((d) => h('li', {}, d.label ? h('b', { text: `${d.label}: ` }) : null, d.text))));
    }
    const objectives = (step.questObjectives ?? []).filter((o) => G.audienceMatches(o.audience, settings));
    if (step.showQuestObjectives !== false) {
      const main = objectives.filter((o) => o.action !== 'progress');
      if (main.length) {
        out.push(h('ul', { class: 'cv-guide-objectives' }, ...main.map((o) => {
          const action = G.objectiveAction(o.action);
          return h('li', {},
            h('span', { class: 'cv-guide-badge', title: action.description, text: action.badge }), ' ',
            link(o.quest, o.sourceUrl),
            o.instruction ? h('span', { text: ` — ${G.instructionText(o.instruction)}` }) : null,
            (o.requirements ?? []).length ? h('ul', {}, ...o.requirements.map((r) => h('li', { text: r }))) : null);
        })));
      }
    }
    const along = objectives.filter((o) => o.action === 'progress');
    if (step.incidentalText || along.length) {
      out.push(h('div', { class: 'cv-guide-along' },
        h('b', { text: 'Along the way: ' }), step.incidentalText ?? '',
        ...along.map((o) => h('div', {}, h('span', { class: 'cv-guide-badge', text: 'ALONG THE WAY' }), ' ', link(o.quest, o.sourceUrl),
          (o.requirements ?? []).length ? h('ul', {}, ...o.requirements.map((r) => h('li', { text: r }))) : null))));
    }
    if (step.playerNote) out.push(h('p', {}, h('b', { text: 'Tip: ' }), step.playerNote));
    const variant = G.trackerVariant(step, settings);
    if (variant) {
      const n = variant.quests.length;
      const copied = Date.now() - v.copiedAt < 2200 && v.copiedStep === step.id;
      out.push(h('div', { class: 'cv-guide-tracker' },
        h('p', {}, `Update tracked quests (${n} quest${n === 1 ? '' : 's'} for this leg — or click `, h('b', { text: 'Sync Quest Tracker' }), ' directly on the in-game HUD):'),
        button(copied ? 'Copied!' : 'Copy Tracker Script', async () => {
          begin();
          try {
            await copyText(G.trackerCommand(variant));
            v.copiedAt = Date.now();
            v.copiedStep = step.id;
            toast('Copied quest tracker command to clipboard.');
            draw();
            setTimeout(() => !gone && draw(), 2250);
          } catch {
            toast('Could not access clipboard.', true);
          }
        }, { action: 'copy-tracker' }),
        h('div', { class: 'cv-guide-tags' }, ...variant.quests.map((q) => h('span', { class: 'cv-tag', text: q.name })))));
    }
    if (step.optionalInstructions) {
      out.push(h('details', {}, h('summary', { text: step.optionalInstructions.title }),
        h('ol', {}, ...(step.optionalInstructions.steps ?? []).map((s) => h('li', { text: s })))));
    }
    const locations = (step.locations ?? []).filter((l) => G.audienceMatches(l.audience, settings));
    if (step.locationNote || locations.length) {
      out.push(h('details', { open: hero },
        h('summary', { text: `${step.locationSummary || 'Locations & Coordinates'} (${locations.length})` }),
        step.locationNote ? h('p', { class: 'cv-muted', text: step.locationNote }) : null,
        ...locations.map((l) => h('div', { class: 'cv-guide-location' },
          l.purpose ? h('b', { text: `${l.purpose}: ` }) : null, link(l.name, l.sourceUrl), h('span', { class: 'cv-muted', text: ` — ${G.locationText(l)}` })))));
    }
    return out;
  }

  function classPlanPanel(m) {
    if (!m.spec) return null;
    const L = G.planLevel(m.character.live, m.summary.next);
    const chips = G.planChips(m.spec, L);
    const specs = m.plan?.specs ?? [];
    const bar = h('div', { class: 'cv-guide-plan-bar' },
      h('b', { text: `⚔ ${G.displayName(m.cls)}: ${m.spec.name}` }),
      ...(specs.length > 1 ? specs.map((sp) => h('button', { type: 'button', class: `cv-guide-option${sp.id === m.spec.id ? ' cv-active' : ''}`, text: sp.shortName, onclick: () => chooseSetting(m, 'spec', sp.id) })) : []),
      h('span', { class: 'cv-guide-chip-static' }, h('b', { text: `${chips.talentLabel} ` }), chips.talent),
      h('span', { class: 'cv-guide-chip-static' }, h('b', { text: `${chips.skillsLabel} ` }), chips.skills),
      button(v.planOpen ? 'Hide 1–60 Class Plan ▴' : '1–60 Skills & Talents ▾', () => {
        v.planOpen = !v.planOpen;
        draw();
      }, { action: 'plan-drawer' }));
    if (!v.planOpen) return h('div', { class: 'cv-card cv-guide-plan' }, bar);
    let body;
    if (v.planTab === 'skills') {
      body = h('div', {},
        button(v.planAll ? 'Show Current & Upcoming Only' : 'Show All Levels (2–60)', () => {
          v.planAll = !v.planAll;
          draw();
        }),
        ...G.trainingRows(m.spec, L, v.planAll).map((row) => h('div', { class: `cv-guide-plan-row${row.level === chips.skillsLevel ? ' cv-active' : ''}` },
          h('b', { text: `Lv ${row.level}` }), ' ', h('span', { text: G.trainingVerdict(row.priority) }), ' ',
          ...((row.train ?? []).length ? row.train.map((s) => h('span', { class: 'cv-guide-skill', text: `✓ ${s}` }))
            : [h('span', { class: 'cv-muted', text: `Save travel time & mount gold — no worthwhile ${m.spec.shortName} upgrades unlock at Level ${row.level}.` })]),
          ...(row.skip ?? []).map((s) => h('span', { class: 'cv-guide-skill cv-muted', text: `⊘ Skip: ${s}` })),
          row.tip ? h('div', { class: 'cv-muted', text: `💡 ${row.tip}` }) : null)));
    } else if (v.planTab === 'talents') {
      body = h('div', {}, ...(m.spec.talents ?? []).map((t) => {
        const current = t.startLevel <= L && L <= t.endLevel;
        return h('div', { class: `cv-guide-plan-row${current ? ' cv-active' : ''}${t.endLevel < L ? ' cv-past' : ''}` },
          h('b', { text: t.startLevel === t.endLevel ? `Lv ${t.startLevel}` : `Lv ${t.startLevel}–${t.endLevel}` }), ` ${t.tree} · ${t.talent} (${t.points}) `,
          current ? pill('CURRENT POINT', 'ok') : null, h('span', { class: 'cv-muted', text: ` — ${t.note ?? ''}` }));
      }));
    } else {
      body = h('div', {},
        h('h4', { text: `Why ${m.spec.name} (${m.spec.roleTag})` }), h('p', { text: m.spec.whyThisSpec ?? '' }),
        h('h4', { text: 'Leveling Rotation & Pull Rhythm' }), h('p', { text: m.spec.rotationSummary ?? '' }),
        h('h4', { text: '1–60 Weapon & Stat Progression' }), h('p', { text: m.spec.weaponProgression ?? '' }),
        h('h4', { text: 'Mount Gold Optimization Rules' }), h('ul', {}, ...(m.spec.goldRules ?? []).map((r) => h('li', { text: r }))));
    }
    return h('div', { class: 'cv-card cv-guide-plan' }, bar,
      h(TabRow, {
        tabs: [
          { id: 'skills', label: 'Gold-Saver Skills (Lv 2–60)', active: v.planTab === 'skills' },
          { id: 'talents', label: 'Talent Roadmap (Lv 10–60)', active: v.planTab === 'talents' },
          { id: 'rules', label: 'Rotation, Weapons & Gold Rules', active: v.planTab === 'rules' },
        ],
        onPick: (tab) => {
          v.planTab = tab;
          draw();
        },
      }), body);
  }

  function catchUp(m, level) {
    return act('catchup', () => api().catchUpGuideByLevel(...characterArgs(m), level), { success: (state) => state?.syncNote ?? '' });
  }

  function hero(m) {
    const next = m.summary.next;
    if (!next) {
      const n = m.summary.deferred.length;
      return h('div', { class: 'cv-card cv-guide-hero' }, h('h2', { text: '🎉 All Main Route Steps Completed!' }),
        h('p', { class: 'cv-muted', text: n ? `You still have ${n} deferred step(s) in 'Do Later' below.` : 'You have completed or skipped every step in this route.' }));
    }
    const position = m.route.indexOf(next) + 1;
    const cat = G.category(next.category);
    return h('div', { class: 'cv-card cv-guide-hero', 'data-step': next.id },
      h('div', { class: 'cv-guide-hero-head' },
        h('span', { class: 'cv-guide-label', text: `WHERE YOU'RE AT — STEP #${position} OF ${m.route.length}` }),
        next.targetLevel ? pill(`Lv ${next.targetLevel}`) : null,
        colourTag(cat.label, cat.colour), ...stepConditions(next),
        h('span', { class: 'cv-muted', text: next.section })),
      h('div', { class: 'cv-card-actions' },
        button('Mark Complete', () => setStatus(m, next.id, 'done'), { primary: true, action: 'hero-done' }),
        button('Do Later', () => setStatus(m, next.id, 'deferred'), { action: 'hero-later' }),
        button('Skip', () => setStatus(m, next.id, 'skipped'), { action: 'hero-skip' }),
        button('Jump ↓', () => container.querySelector(`.cv-guide-step[data-step="${CSS.escape(next.id)}"]`)?.scrollIntoView({ block: 'center', behavior: 'smooth' }), { action: 'jump' })),
      h('h2', { class: 'cv-guide-hero-text', text: G.displayText(next, m.settings) }),
      ...stepDetails(m, next, { hero: true }));
  }

  function progressPanel(m) {
    const p = G.progressTexts(m.summary);
    const history = m.character.history ?? [];
    const redo = m.character.redoHistory ?? [];
    const activeSelect = h('select', {
      'data-field': 'active-step', value: v.activeChoice ?? undefined,
      onchange: (event) => (v.activeChoice = event.currentTarget.value),
    },
    ...G.activeStepOptions(m.route, m.settings).map((text, i) => h('option', { key: m.route[i].id, value: m.route[i].id, text })));
    const level = h('input', {
      type: 'number', min: 2, max: 60, class: 'cv-guide-level', 'data-field': 'catch-up-level', value: v.catchUpText,
      oninput: (event) => (v.catchUpText = event.currentTarget.value),
    });
    return h('div', { class: 'cv-card cv-guide-progress' },
      h('div', { class: 'cv-guide-progress-head' },
        h('b', { text: p.headline }),
        h('span', { class: 'cv-muted', text: p.counts }),
        h('div', { class: 'cv-card-actions' },
          button('Undo', () => act(null, () => api().undoGuideProgress(...characterArgs(m)), { silent: true }), { disabled: !history.length, action: 'undo' }),
          button('↷ Redo', () => act(null, () => api().redoGuideProgress(...characterArgs(m)), { silent: true }), { disabled: !redo.length, action: 'redo' }),
          button(`Do Later (${m.summary.deferred.length})`, () => {
            v.deferredOpen = !v.deferredOpen;
            draw();
          }, { action: 'deferred' }))),
      h('div', { class: 'cv-guide-bar-track' }, h('div', { class: 'cv-guide-bar-fill', style: `width:${p.percent}%` })),
      h('div', { class: 'cv-guide-row' },
        activeSelect,
        button('Set Active Step', () => v.activeChoice && act(null, () => api().setGuideActiveStep(...characterArgs(m), v.activeChoice), { success: 'Active step updated (Undo is available).' }), { action: 'set-active' }),
        h('span', { class: 'cv-guide-label', text: 'Catch Up Lv:' }), level,
        button(v.busy.catchup ? 'Catching Up…' : '⚡ Catch Up', () => {
          begin();
          const chosen = G.catchUpLevel(v.catchUpText);
          if (chosen === null) toast(G.LEVEL_RANGE_ERROR, true);
          else catchUp(m, chosen);
        }, { disabled: v.busy.catchup, action: 'catch-up' })));
  }

  function deferredDrawer(m) {
    if (!v.deferredOpen) return null;
    const deferred = m.summary.deferred;
    const body = deferred.length
      ? deferred.map((step) => {
        const key = G.noteKey(m.character.id, step.id);
        if (!v.notes.has(key)) v.notes.set(key, m.character.stepNotes?.[step.id] ?? '');
        const note = h('input', {
          type: 'text', maxlength: 500, placeholder: 'Personal note (e.g. Need group, return at 26)...', value: v.notes.get(key),
          oninput: (event) => v.notes.set(key, event.currentTarget.value),
        });
        return h('div', { class: 'cv-guide-deferred', key: step.id, 'data-step': step.id },
          h('b', { text: `#${m.route.indexOf(step) + 1} · ${G.displayText(step, m.settings)}` }),
          h('span', { class: 'cv-muted', text: step.section }),
          h('div', { class: 'cv-card-actions' },
            button('Resume', () => setStatus(m, step.id, null)),
            button('Complete', () => setStatus(m, step.id, 'done')),
            button('Skip', () => setStatus(m, step.id, 'skipped')),
            note,
            button('Save Note', () => act(null, () => api().setGuideStepNote(...characterArgs(m), step.id, v.notes.get(key)), { success: 'Saved deferred step note.', failed: noteNotSaved }))));
      })
      : [h('p', { class: 'cv-muted' }, 'Nothing set aside. Click ', h('b', { text: 'Do Later' }), ' on any step to park it here while keeping the main route moving.')];
    return h('div', { class: 'cv-card cv-guide-drawer' }, h('h3', { text: `Do Later (${deferred.length})` }), ...body);
  }

  function filters() {
    const searchInput = h('input', {
      type: 'search', placeholder: 'Search steps, quests, NPCs, or zones…', 'data-field': 'step-search', value: v.filters.search,
      oninput: (event) => {
        v.filters.search = event.currentTarget.value;
        draw();
      },
    });
    const toggle = (key, value, label, title) => h('button', {
      type: 'button', class: `cv-guide-option${v.filters[key] === value ? ' cv-active' : ''}`, text: label, title,
      onclick: () => {
        v.filters[key] = v.filters[key] === value && value !== 'all' ? 'all' : value;
        draw();
      },
    });
    const rows = [
      h('div', { class: 'cv-guide-row' }, searchInput, button('Clear', () => {
        v.filters.search = '';
        draw();
      }),
      h('span', { class: 'cv-guide-label', text: 'Completed:' }),
      ...G.VISIBILITY.map(([value, label]) => h('button', { type: 'button', class: `cv-guide-option${v.filters.visibility === value ? ' cv-active' : ''}`, text: label, onclick: () => {
        v.filters.visibility = value;
        draw();
      } }))),
    ];
    const chapters = v.dataset?.chapters ?? [];
    if (chapters.length > 1) rows.push(h('div', { class: 'cv-guide-row' }, toggle('chapter', 'all', 'All Brackets (1–60)'), ...chapters.map((c) => toggle('chapter', c.id, G.chapterLabel(c), c.title))));
    rows.push(h('div', { class: 'cv-guide-row' }, toggle('category', 'all', 'All Categories'), ...G.CATEGORIES.map((c) => toggle('category', c.key, c.short))));
    return h('div', { class: 'cv-guide-filters' }, ...rows);
  }

  function stepCard(m, entry) {
    const { step, position, status } = entry;
    const cat = G.category(step.category);
    const isNext = m.summary.next?.id === step.id;
    const box = h('input', {
      type: 'checkbox', checked: status === 'done', 'aria-label': 'Done',
      onchange: (event) => setStatus(m, step.id, event.currentTarget.checked ? 'done' : null),
    });
    return h('div', { key: step.id, class: `cv-guide-step${status ? ` cv-guide-${status}` : ''}${isNext ? ' cv-guide-next' : ''}`, 'data-step': step.id },
      h('div', { class: 'cv-guide-step-head' }, box,
        colourTag(cat.short, cat.colour),
        step.targetLevel ? pill(`Lv ${step.targetLevel}`) : null,
        step.essential ? pill('★ Essential', 'ok', 'Preserved during level catch-up') : null,
        ...(step.secondaryCategories ?? []).map((key) => pill(`+ ${G.CATEGORIES.find((c) => c.key === key)?.short ?? key}`, 'muted')),
        ...stepConditions(step),
        step.noteLabel ? pill(step.noteLabel, 'muted') : null,
        h('span', { class: 'cv-muted', text: step.section }),
        isNext ? pill("WHAT'S NEXT", 'ok') : null,
        h('span', { class: 'cv-guide-step-actions' },
          status !== 'done' && status !== 'skipped' ? button('Do later', () => setStatus(m, step.id, 'deferred'), { action: 'later' }) : null,
          status !== 'done' ? button(status === 'skipped' ? 'Unskip' : 'Skip', () => setStatus(m, step.id, status === 'skipped' ? null : 'skipped'), { action: 'skip' }) : null)),
      h('div', { class: 'cv-guide-step-text', text: `${position}. ${G.displayText(step, m.settings)}` }),
      ...(!status || status === 'deferred' ? stepDetails(m, step) : []));
  }

  function stepList(m) {
    const key = JSON.stringify(v.filters);
    const entries = listed(m.route, m.summary, key, m.settings);
    if (!entries.length) {
      return h('div', { class: 'cv-guide-list' }, h('div', { class: 'cv-empty' }, h('h3', { text: 'No matching steps visible' }),
        h('p', { class: 'cv-muted', text: 'Adjust the search or category filter, or switch Completed visibility to All.' })));
    }
    const groups = G.groupListed(entries, v.dataset?.paths);
    return h('div', { class: 'cv-guide-list' }, ...groups.map((group) => {
      if (!group.path) return stepCard(m, group.entries[0]);
      const collapsed = v.collapsed.has(group.path.id);
      return h('div', { class: 'cv-guide-group', key: `path:${group.path.id}` },
        h('button', { type: 'button', class: 'cv-guide-group-head', onclick: () => {
          if (collapsed) v.collapsed.delete(group.path.id);
          else v.collapsed.add(group.path.id);
          draw();
        } }, h('b', { text: `${collapsed ? '▸' : '▾'} ${group.path.title}` }), ' ', pill(group.tag), h('div', { class: 'cv-muted', text: group.path.description ?? '' })),
        ...(collapsed ? [] : group.entries.map((entry) => stepCard(m, entry))));
    }));
  }

  function routeArea(m) {
    const banner = G.catchUpBanner(m.character.live, m.summary.next);
    const out = [
      hero(m),
      banner ? h('div', { class: 'cv-card cv-guide-catchup' },
        h('h3', { text: banner.heading }),
        h('p', { class: 'cv-muted', text: 'Smart Catch-Up fast-forwards low-XP filler steps while preserving quests in your quest log, flight paths, class quests and the latest essential skill training (with Undo).' }),
        button(v.busy.catchup ? 'Catching Up…' : banner.button, () => catchUp(m, null), { primary: true, disabled: v.busy.catchup, action: 'catch-up-banner' })) : null,
      progressPanel(m),
      classPlanPanel(m),
      deferredDrawer(m),
      filters(),
      stepList(m),
    ];
    return out;
  }

  function screen() {
    const c = client();
    if (!c) return [h('p', { class: 'cv-muted', text: 'Select a World of Warcraft client to open the leveling guide.' })];
    if (v.loading && !v.state) return [h('p', { class: 'cv-loading', text: 'Loading Leveling Guide…' })];
    const m = model();
    followSetup(m);
    return [
      header(m),
      companionBanner(m),
      characterBar(m),
      ...toolbar(m),
      liveStrip(m),
      setupPanel(m),
      ...(m.character && m.complete ? routeArea(m) : [emptyState(m)]),
    ];
  }

  // The whole screen, drawn in place: a redraw keeps what is typed, the focus and the scroll.
  function draw() {
    if (gone) return;
    render(h('section', { class: 'cv-view cv-guide', 'data-view': 'guide' },
      ...screen(),
      helpDialog(),
      v.confirm ? h(ConfirmDialog, { text: v.confirm.text, confirmLabel: v.confirm.confirmLabel, onAnswer: v.confirm.answer, pushEscape: ctx.pushEscape }) : null,
    ), container);
    if (packsDialog?.open) packsDialog.redraw();
  }

  load();
  let lastAuth = ctx.state?.auth;

  return {
    update(next) {
      ctx = next;
      const c = client();
      const key = c ? `${c.id}\n${c.addonsPath}` : null;
      // The shell's other changes (clock, badges) do not touch this screen.
      if (key === v.clientKey && ctx.state?.auth === lastAuth) return;
      lastAuth = ctx.state?.auth;
      if (key !== v.clientKey) {
        v.state = null;
        v.filters = { search: '', visibility: 'recent-5', chapter: 'all', category: 'all' };
        v.collapsed = new Set();
        v.notes = new Map();
        load();
      } else draw();
    },
    unmount() {
      gone = true;
      clearInterval(pollTimer);
      window.removeEventListener('focus', onFocus);
      packsDialog?.close();
      render(null, container);
    },
  };
}
