// The trade-skill screen: every character's long profession cooldowns with their ready
// times, or the install and waiting cards. The rules live in companion-logic.js; text from
// commands goes in through textContent only.
import { h, mountView } from '../../kit/h.js';
import {
  charactersBySoonest,
  classColor,
  cooldownProfit,
  isReady,
  relativeReady,
  shortReadyDate,
  signedMoney,
  syncedText,
  tradeSkillSummary,
} from './companion-logic.js';

const pill = (text, kind = '', title, style) => h('span', { class: `cv-pill${kind ? ` cv-pill-${kind}` : ''}`, text, title, style });

function cooldownRow(cooldown, clock, profits) {
  const ready = isReady(cooldown, clock);
  const profit = cooldownProfit(profits, cooldown.name);
  // Columns that line up from row to row (name, profit, ready date, profession, time left);
  // a cell the row does not have leaves its column to the cell before it, so a name takes
  // the room its row has. A name longer still is cut, whole in its tooltip.
  // Each cell is drawn with its place: `style` puts it in its column and over the empty
  // ones after it.
  const cells = [
    (style) => h('span', { class: 'cv-cooldown-name', title: cooldown.name, text: cooldown.name, style }),
    profit
      ? (style) => pill(`${signedMoney(profit.profitCopper)} profit`, Number(profit.profitCopper) >= 0 ? 'ok' : 'warn', `Auctionator live profit (${profit.reagentsSummary ?? ''})`, style)
      : null,
    ready ? null : (style) => h('span', { class: 'cv-muted cv-cooldown-when', text: `Ready ${shortReadyDate(cooldown.readyAt)}`, style }),
    (style) => h('span', { class: 'cv-cooldown-profession', style }, pill(cooldown.profession, 'muted')),
    (style) => pill(relativeReady(cooldown.readyAt, clock), ready ? 'ready' : 'waiting', undefined, style),
  ];
  return h('li', { class: 'cv-cooldown-row' }, ...spanningColumns(cells));
}

// Each cell in its own column and over the empty columns after it.
function spanningColumns(cells) {
  const placed = [];
  cells.forEach((draw, index) => {
    if (!draw) return;
    let end = index + 1;
    while (end < cells.length && !cells[end]) end += 1;
    placed.push(draw(`grid-column: ${index + 1} / ${end + 1}`));
  });
  return placed;
}

function characterCard(character, clock, profits) {
  const name = h('h3', { class: 'cv-cooldown-owner', style: { color: classColor(character.classFile) }, text: character.name });
  const where = `${character.realm}${Number(character.level) > 0 ? ` • Lv ${character.level}` : ''}`;
  return h(
    'div',
    { class: 'cv-card cv-cooldown-character' },
    h(
      'div',
      { class: 'cv-card-head' },
      name,
      h('span', { class: 'cv-muted', text: where }),
      h('span', { class: 'cv-muted', text: syncedText(character.lastSeen) }),
    ),
    h('ul', { class: 'cv-cooldown-list' }, ...character.cooldowns.map((c) => cooldownRow(c, clock, profits))),
  );
}

function TradeSkills({ ctx }) {
  const { shell } = ctx;
  const reload = () => shell.refreshCooldowns(shell.selectedClient());
  const state = shell.state;
  const client = shell.selectedClient();
  const section = (...children) => h('section', { class: 'cv-view cv-tradeskills', 'data-view': 'tradeskills' }, ...children);
  if (!client) return section();
  const data = state.cooldowns;
  const header = h(
    'header',
    { class: 'cv-view-header' },
    h(
      'div',
      { class: 'cv-view-title' },
      h('h1', { text: 'Trade Skills' }),
      h('p', { class: 'cv-client-line', text: `Long profession cooldowns (≥ 1h) tracked for ${client.name}` }),
    ),
    h('div', { class: 'cv-header-actions' }, h('button', { type: 'button', class: 'cv-button', id: 'cv-tradeskills-refresh', text: 'Refresh', onclick: reload })),
  );
  let body;
  if (!data || !data.companionInstalled) {
    const installing = Boolean(state.companionInstalling);
    body = h(
      'div',
      { class: 'cv-card cv-tradeskills-empty' },
      h('h3', { text: 'Track Long Tradeskill Cooldowns' }),
      h('p', {
        text: `Install the ultra-lightweight Corvanthe Companion addon into ${client.name} to automatically track Transmutes, Mooncloth, Salt Shaker, Imperial Silk, and other 1h+ profession cooldowns across all your characters—without launching WoW.`,
      }),
      h('button', {
        type: 'button', class: 'cv-button cv-primary', id: 'cv-tradeskills-install', disabled: installing,
        text: installing ? 'Installing...' : 'Install Corvanthe Companion',
        onclick: () => !shell.state.companionInstalling && shell.installCompanion(client),
      }),
    );
  } else if (!data.hasData) {
    body = h(
      'div',
      { class: 'cv-card cv-tradeskills-waiting' },
      h('h3', { text: 'Companion Installed — Waiting for First Sync' }),
      h('p', {
        text: `Corvanthe Companion is installed in ${client.name}. Log in on a character, open your profession windows (or type /cvc), then log out or /reload so WoW writes your cooldowns to SavedVariables.`,
      }),
      h('button', { type: 'button', class: 'cv-button', id: 'cv-tradeskills-check', text: 'Check for Cooldown Data', onclick: reload }),
    );
  } else {
    const profits = state.market?.cooldownProfits ?? [];
    const characters = charactersBySoonest(data.characters);
    body = h(
      'div',
      { class: 'cv-tradeskills-list' },
      h(
        'div',
        { class: 'cv-tradeskills-summary' },
        h('strong', { text: tradeSkillSummary(data, state.clock) }),
        h('span', { class: 'cv-muted', text: 'Run /cvc in-game or open your profession window to sync' }),
      ),
      ...characters.map((c) => characterCard(c, state.clock, profits)),
    );
  }
  return section(header, body);
}

export const mount = mountView(TradeSkills);
