// The companion screen: whether the companion suite is installed in the selected client,
// its install, the Codex spool card and the four module cards. The rules live in
// companion-logic.js; text from commands goes in through textContent only.
import { humanizeError } from '../../bridge.js';
import { companionAddon } from '../../shell/logic.js';
import { bareVersion } from '../../shared.js';
import { h, mountView, useEffect, useRef, useState } from '../../kit/h.js';
import { moduleInstalled, queuedCount, signInLabel, spoolPill, syncNotice, trackedLine } from './companion-logic.js';

const pill = (text, kind = '', title) => h('span', { class: `cv-pill${kind ? ` cv-pill-${kind}` : ''}`, text, title });
const button = (text, onclick, { primary = false, id, disabled = false, title } = {}) =>
  h('button', { type: 'button', class: `cv-button${primary ? ' cv-primary' : ''}`, id, text, title, disabled, onclick });

function moduleCard(title, active, description, extra, actions) {
  return h(
    'div',
    { class: 'cv-card cv-companion-module' },
    h('div', { class: 'cv-card-head' }, h('h3', { text: title }), pill(active ? 'Active' : 'Not Installed', active ? 'ok' : 'muted')),
    h('p', {}, ...description),
    ...(extra ? [h('p', { class: 'cv-muted', text: extra })] : []),
    h('div', { class: 'cv-card-actions' }, ...actions),
  );
}

function Companion({ ctx }) {
  const { shell } = ctx;
  const [syncing, setSyncing] = useState(false);
  const busy = useRef(false);
  const handledOptions = useRef(null);

  async function install() {
    const client = shell.selectedClient();
    if (!client || shell.state.companionInstalling) return;
    await shell.installCompanion(client);
  }

  async function syncNow() {
    const client = shell.selectedClient();
    if (!client || busy.current) return;
    busy.current = true;
    setSyncing(true);
    shell.beginAction();
    try {
      await Promise.all([shell.refreshCooldowns(client), shell.syncCodex(client)]);
      shell.showStatus(syncNotice(shell.state.codex));
    } catch (error) {
      shell.showStatus(humanizeError(error), true);
    } finally {
      busy.current = false;
      setSyncing(false);
    }
  }

  // What opened the screen (the install action), once per opening.
  const options = shell.state.viewOptions;
  useEffect(() => {
    if (!options || options === handledOptions.current) return;
    handledOptions.current = options;
    if (options.action === 'install') install();
  });

  const section = (...children) => h('section', { class: 'cv-view cv-companion', 'data-view': 'companion' }, ...children);
  const state = shell.state;
  const client = shell.selectedClient();
  if (!client) return section();
  const data = state.cooldowns;
  const installed = Boolean(data?.companionInstalled);
  const own = companionAddon(state.installed);
  const version = own && String(own.installedVersion ?? '').trim() ? bareVersion(own.installedVersion) : '';
  const installing = Boolean(state.companionInstalling);
  const codex = state.codex;
  const signedIn = Boolean(state.auth?.loggedIn);
  const queued = queuedCount(codex);

  const statusPill = installed
    ? pill(`Installed${version ? ` v${version}` : ''} · Auto-updated`, 'ok')
    : pill('Not Installed', 'muted');
  const action = installed
    ? button(syncing ? 'Syncing...' : 'Sync Now', syncNow, {
        id: 'cv-companion-sync', disabled: syncing || installing,
        title: 'Harvest local Companion SavedVariables and sync pending discoveries',
      })
    : button(installing ? 'Installing...' : 'Install Companion Suite', install, {
        primary: true, id: 'cv-companion-install', disabled: installing,
      });
  const header = h(
    'header',
    { class: 'cv-view-header' },
    h(
      'div',
      { class: 'cv-view-title' },
      h('h1', {}, 'Corvanthe Companion ', statusPill),
      h('p', {
        class: 'cv-client-line',
        text: `Modular in-game WoW addon suite for ${client.name} — Codex Collector, 1–60 Leveling HUD, Character Telemetry & Tradeskill Cooldowns`,
      }),
    ),
    h('div', { class: 'cv-header-actions' }, action),
  );

  const spool = spoolPill(codex, signedIn);
  const spoolCard = h(
    'div',
    { class: 'cv-card cv-companion-spool' },
    h('div', { class: 'cv-card-head' }, h('h3', { text: 'Local-First Disk Spool & Battle.net Catch-Up Sync' }), pill(spool.text, signedIn ? 'ok' : '', spool.title)),
    h(
      'p',
      { class: 'cv-muted' },
      'The in-game modules only write to disk, into ',
      h('code', { text: 'SavedVariables/CorvantheCompanion.lua' }),
      '. The desktop hashes that file and uploads new discoveries every 10 minutes.',
    ),
    h(
      'div',
      { class: 'cv-card-actions' },
      signedIn
        ? button('Flush Local Spool', syncNow, { id: 'cv-companion-flush', disabled: syncing || installing })
        : button(signInLabel(codex), () => shell.requestSignIn(), { primary: true, id: 'cv-companion-signin' }),
    ),
  );

  const rows = state.installed;
  const codexLine = `Local DB: ${Number(codex?.localItemsTracked) || 0} items • ${Number(codex?.localQuestsTracked) || 0} quests • ${Number(codex?.localNpcsTracked) || 0} NPCs tracked${queued > 0 ? ` (${queued} queued in local spool)` : ''}`;
  const modules = h(
    'div',
    { class: 'cv-companion-modules' },
    moduleCard(
      'Core Hub & Module Manager',
      installed,
      [h('code', { text: 'CorvantheCompanion' }), ' — shared SavedVariables hub, minimap launcher, character & realm roster detection and per-module enable / disable manager.'],
      'In-game commands: /cvc • /cvc modules • Right-click minimap icon',
      [button('View in Installed Addons', () => shell.openView('installed', { filter: 'Corvanthe' }))],
    ),
    moduleCard(
      'Codex Collector',
      moduleInstalled(rows, installed, 'corvanthecompanion_codex'),
      [h('code', { text: 'CorvantheCompanion_Codex' }), ' — Passively collects item tooltips, spells, quests, multi-pin NPC & object spawn coordinates, vendor inventories, and real loot drop counts out of combat.'],
      codexLine,
      [button('Open Codex DB', () => shell.openView('codex'))],
    ),
    moduleCard(
      'In-Game Leveling Guide HUD',
      moduleInstalled(rows, installed, 'corvanthecompanion_guide'),
      [h('code', { text: 'CorvantheCompanion_Guide' }), ' — Draggable 1–60 class & spec questing HUD (/cvguide), live quest-log step auto-advance, skill trainer reminders, and custom community route sync.'],
      'In-game command: /cvguide (auto-syncs on /reload)',
      [button('Open Leveling Guide', () => shell.openView('guide'))],
    ),
    moduleCard(
      'Tradeskill Cooldowns',
      moduleInstalled(rows, installed, 'corvanthecompanion_cooldowns'),
      [h('code', { text: 'CorvantheCompanion_Cooldowns' }), ' — Tracks 1h+ profession cooldowns (Transmutes, Mooncloth, Salt Shaker, Imperial Silk) across all characters with desktop ready notifications & Market profit checks.'],
      trackedLine(data, state.clock),
      [
        button('Open Trade Skills', () => shell.openSidebarItem('tradeskills'), { id: 'cv-open-tradeskills' }),
        button('Cooldown Profits', () => {
          shell.openView('market', { tab: 'cooldowns' });
          shell.refreshMarket(client);
        }),
      ],
    ),
  );
  return section(header, spoolCard, modules);
}

export const mount = mountView(Companion);
