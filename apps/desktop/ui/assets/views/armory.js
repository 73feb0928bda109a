// The armory screen: the directory of synced characters, one character, a shared build and
// the gear & talent planner that publishes a public build link. The rules live in
// armory-logic.js; service texts are shown only as text.
import { PRODUCT_WEB_ORIGIN, isDesktop } from '../bridge.js';
import { copyText, h } from './dom-kit.js';
import { cacheCarriedItems, displayName, flavorInfo, FLAVORS, iconUrl, isWebLink, itemHoverCard, normalizeFlavor, qualityColor } from './game-kit.js';
import * as A from './armory-logic.js';
import { CLASS_PRESETS, LEGACY_PRESETS } from './armory-talents.js';

const SEARCH_DELAY_MS = 140;
const NOTICE_MS = 2800;

export function mount(container, firstCtx) {
  let ctx = firstCtx;
  const section = h('section', { class: 'cv-view cv-armory', 'data-view': 'armory' });
  container.replaceChildren(section);
  const local = {
    routeKey: '',
    query: '',
    className: '',
    results: [],
    searching: false,
    searchToken: 0,
    searchTimer: null,
    loaded: null,
    loading: false,
    error: '',
    tab: 'gear',
    notice: '',
    noticeTimer: null,
    planner: null,
    publishing: false,
    publishError: '',
    publicLink: '',
    treeTab: { class: null, legacy: null },
  };

  const route = () => ctx.state.armoryRoute ?? { page: 'hub' };
  const flavor = () => normalizeFlavor(route().flavor ?? ctx.state.selectedClient?.flavor ?? 'forever');
  const label = () => flavorInfo(flavor()).shortLabel;
  const go = (next) => ctx.shell.setArmoryRoute?.({ ...next, flavor: flavor() });
  const signedIn = () => Boolean(ctx.state.auth?.loggedIn);
  const origin = () => (isDesktop(globalThis.window) ? PRODUCT_WEB_ORIGIN : (globalThis.location?.origin ?? PRODUCT_WEB_ORIGIN));
  const button = (text, onclick, { primary = false, id, disabled = false, title } = {}) =>
    h('button', { type: 'button', class: `cv-button${primary ? ' cv-primary' : ''}`, id, text, title, disabled, onclick });

  function notice(text, ms = NOTICE_MS) {
    local.notice = text;
    if (local.noticeTimer) clearTimeout(local.noticeTimer);
    local.noticeTimer = setTimeout(() => {
      local.notice = '';
      local.noticeTimer = null;
      draw();
    }, ms);
    draw();
  }
  async function copyLink(link, text) {
    try {
      await copyText(link);
    } catch {
      // clipboard failures are ignored
    }
    notice(text);
  }
  function openLink(url) {
    if (isWebLink(url)) ctx.api?.openExternal?.(url);
  }

  // ---- directory ----------------------------------------------------------------------
  function scheduleSearch(immediate) {
    if (local.searchTimer) clearTimeout(local.searchTimer);
    local.searchTimer = null;
    const q = local.query.trim();
    if (!q && !local.className) {
      local.searchToken += 1;
      local.results = [];
      local.searching = false;
      draw();
      return;
    }
    const run = async () => {
      const token = ++local.searchToken;
      local.searching = true;
      draw();
      let results = [];
      try {
        const reply = await ctx.server.listArmoryCharacters({ flavor: flavor(), q, className: local.className || undefined, limit: 40 });
        results = Array.isArray(reply?.characters) ? reply.characters : [];
      } catch {
        results = [];
      }
      if (token !== local.searchToken) return;
      local.results = results;
      local.searching = false;
      draw();
    };
    if (immediate) run();
    else local.searchTimer = setTimeout(run, SEARCH_DELAY_MS);
  }

  function hub() {
    const info = flavorInfo(flavor());
    const input = h('input', {
      type: 'search',
      class: 'cv-input',
      id: 'cv-armory-search',
      placeholder: `Search ${info.shortLabel} characters by name, realm, or guild...`,
      value: local.query,
      oninput: (event) => {
        local.query = event.target.value;
        scheduleSearch(false);
      },
    });
    const pills = h(
      'div',
      { class: 'cv-pill-row' },
      button('All Classes', () => {
        local.className = '';
        scheduleSearch(true);
      }, { primary: !local.className }),
      ...A.classesForFlavor(flavor()).map((name) =>
        button(name, () => {
          local.className = local.className === name ? '' : name;
          scheduleSearch(true);
        }, { primary: local.className === name }),
      ),
    );
    let body;
    if (!local.query.trim() && !local.className) {
      body = h('div', { class: 'cv-empty' }, h('h3', { text: `Search the ${info.shortLabel} Armory` }),
        h('p', { text: 'Start typing a character name, realm, or guild — or filter by class above — to view live Armory profiles.' }));
    } else if (local.searching) {
      body = h('p', { class: 'cv-loading', text: 'Searching Armory...' });
    } else if (!local.results.length) {
      body = h('p', { class: 'cv-muted', text: `No characters found in ${info.shortLabel} for ${local.query.trim() || local.className}.` });
    } else {
      body = h('div', { class: 'cv-armory-results' }, ...local.results.map(resultCard));
    }
    return [
      h('p', { class: 'cv-kicker', text: `CHARACTER ARMORY · ${info.shortLabel.toUpperCase()}` }),
      h('h1', { text: `${info.shortLabel} Character Armory` }),
      h('p', { class: 'cv-muted', text: 'Search live synced characters by name, realm, or guild to inspect equipment, talents, reputations, and raid history.' }),
      h('div', { class: 'cv-row' },
        button('⚒ Gear & Talent Planner', () => go({ page: 'planner' }), { primary: true, id: 'cv-armory-open-planner' }),
        signedIn() ? null : button('Sign in with Battle.net', () => ctx.shell.requestSignIn?.(null))),
      input,
      input.value ? button('×', () => {
        local.query = '';
        scheduleSearch(true);
      }, { title: 'Clear' }) : null,
      pills,
      body,
    ];
  }

  function resultCard(entry) {
    const link = `${origin()}${A.characterRoute(entry.flavor ?? flavor(), entry.realmSlug ?? entry.realm, entry.name)}`;
    const open = () => go({ page: 'character', realm: entry.realmSlug ?? entry.realm, name: entry.name });
    return h(
      'div',
      { class: 'cv-armory-card', role: 'button', tabindex: '0', onclick: open },
      h('strong', { text: String(entry.name ?? '') }),
      Number(entry.avgItemLevel) > 0 ? h('span', { class: 'cv-pill', text: `iLvl ${entry.avgItemLevel}` }) : null,
      h('div', { class: 'cv-muted', text: [entry.level, entry.race, entry.className, entry.specName].filter(Boolean).join(' ') }),
      h('div', { class: 'cv-muted', text: `${entry.guildName ? `<${entry.guildName}> · ` : ''}${entry.realm ?? ''}` }),
      button('Share', (event) => {
        event.stopPropagation();
        copyLink(link, 'Public armory link copied!');
      }),
    );
  }

  // ---- loading a character or a build ----------------------------------------------------
  async function load(kind) {
    const r = route();
    const key = JSON.stringify([kind, r.realm, r.name, r.code, flavor()]);
    if (local.routeKey === key) return;
    local.routeKey = key;
    local.loaded = null;
    local.error = '';
    const held = kind === 'character' ? r.character : r.build;
    if (held && (kind === 'character' ? held.name === r.name : held.code === r.code)) {
      accept(kind, held);
      return;
    }
    local.loading = true;
    draw();
    try {
      const reply = kind === 'character' ? await ctx.server.getArmoryCharacter(r.realm, r.name, flavor()) : await ctx.server.getArmoryBuild(r.code);
      if (local.routeKey !== key) return;
      if (!reply || typeof reply !== 'object') throw new Error('');
      accept(kind, reply);
    } catch (error) {
      if (local.routeKey !== key) return;
      local.error = String(error?.message ?? '');
      local.loaded = null;
    }
    local.loading = false;
    draw();
  }
  function accept(kind, record) {
    local.loaded = { ...record, talents: A.normalizeTalents(record.talents, record.className) };
    cacheCarriedItems(flavor(), record.equipment);
    local.tab = 'gear';
    if (kind === 'build') {
      const classPoints = A.rankPoints(Object.assign({}, ...local.loaded.talents.trees.map((t) => t.ranks)));
      const legacyPoints = local.loaded.talents.legacyTrees.reduce((s, t) => s + t.points, 0);
      if (!(record.equipment ?? []).length && classPoints > 0) local.tab = 'talents';
      else if (!(record.equipment ?? []).length && legacyPoints > 0) local.tab = 'legacy';
    }
    local.loading = false;
  }

  function notFound(title, fallback, extra) {
    return [
      h('h2', { text: title }),
      h('p', { class: 'cv-muted', text: local.error || fallback }),
      h('div', { class: 'cv-row' }, ...extra),
    ];
  }

  // ---- paper doll and stats --------------------------------------------------------------
  function slotCard(holder, slot, editable) {
    const info = A.slotInfo(slot);
    const item = (holder.equipment ?? []).find((e) => Number(e.slot) === slot);
    const img = (icon) => (iconUrl(icon) ? h('img', { src: iconUrl(icon), alt: '', width: 32, height: 32 }) : null);
    const card = h(
      'div',
      { class: `cv-slot${item ? ' cv-slot-filled' : ''}`, 'data-slot': String(slot), tabindex: editable ? '0' : null, role: editable ? 'button' : null },
      item ? img(item.icon) : img(info.emptyIcon),
      h('span', { class: 'cv-muted', text: info.short }),
      item
        ? h('div', {}, Number(item.itemLevel) > 0 ? h('span', { class: 'cv-muted', text: `iLvl ${item.itemLevel} ` }) : null,
          editable || !ctx.shell.selectCodexEntity
            ? h('span', { text: item.name || `Item #${item.itemId}`, style: `color:${qualityColor(item.quality)}` })
            : h('a', { href: '#', class: 'cv-armory-codex-link', title: 'Open in Codex', text: item.name || `Item #${item.itemId}`,
              style: `color:${qualityColor(item.quality)}`,
              onclick: (event) => {
                event.preventDefault();
                ctx.shell.selectCodexEntity({ kind: 'item', id: Number(item.itemId) });
              } }),
          h('div', { class: 'cv-muted', text: item.enchantText ? `✦ ${item.enchantText}` : editable ? 'Click to swap or enchant' : '' }))
        : h('div', { class: 'cv-muted', text: editable ? `+ Select ${info.short}` : 'Empty' }),
    );
    if (item) card.title = [item.name, ...(item.tooltipLines ?? [])].join('\n');
    if (editable) {
      const open = () => openPicker(slot);
      card.addEventListener('click', open);
      card.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') open();
      });
    }
    return card;
  }

  function paperDoll(holder, editable) {
    const group = (name) => A.SLOTS.filter((s) => s.group === name).map((s) => slotCard(holder, s.slot, editable));
    const { stats, estimated } = A.shownStats(holder);
    const avg = Number(holder.avgItemLevel) > 0 ? holder.avgItemLevel : A.averageItemLevel(holder.equipment);
    const line = (name, value) => h('div', { class: 'cv-stat-line' }, h('span', { text: name }), h('strong', { text: String(value) }));
    const fixed2 = (v) => `${A.roundHalfUp(Number(v) || 0, 2).toFixed(2)}%`;
    const centre = h(
      'div',
      { class: 'cv-doll-centre' },
      h('div', { text: `Level ${holder.level ?? 60} ${holder.race ?? ''} ${holder.className ?? ''}`.replace(/\s+/g, ' ') }),
      h('div', { text: `Average Item Level: ${avg > 0 ? avg : '—'}` }),
      estimated && !(Number(holder.stats?.health) > 0) && !(Number(holder.stats?.stamina) > 0) ? h('span', { class: 'cv-pill', text: 'Live Gear Estimate' }) : null,
      line('Health', Number(stats.health) > 0 ? stats.health : '—'),
      line(A.classInfo(holder.className)?.power ?? stats.powerType ?? 'Power', Number(stats.power) > 0 ? stats.power : '—'),
      h('h4', { text: 'Character Attributes' }),
      line('Strength', stats.strength ?? 0),
      line('Agility', stats.agility ?? 0),
      line('Stamina', stats.stamina ?? 0),
      line('Intellect', stats.intellect ?? 0),
      line('Spirit', stats.spirit ?? 0),
      line('Armor', stats.armor ?? 0),
      line('Attack Power', stats.attackPower ?? 0),
      line('Spell Power', stats.spellPower ?? 0),
      Number(stats.healingPower) > 0 && stats.healingPower !== stats.spellPower ? line('+Healing', stats.healingPower) : null,
      line('Melee Crit', fixed2(stats.critPct)),
      line('Spell Crit', fixed2(stats.spellCritPct)),
      Number(stats.hitPct) > 0 ? line('+Hit Bonus', `${A.roundHalfUp(stats.hitPct, 1).toFixed(1)}%`) : null,
      line('Mana / 5s', stats.mp5 ?? 0),
      Number(stats.defense) > 0 ? line('Defense', stats.defense) : null,
      Number(stats.dodgePct) > 0 ? line('Dodge', fixed2(stats.dodgePct)) : null,
      professions(holder),
    );
    return h('div', { class: 'cv-paper-doll' },
      h('div', { class: 'cv-doll-column' }, ...group('left')), centre, h('div', { class: 'cv-doll-column' }, ...group('right')),
      h('div', { class: 'cv-doll-weapons' }, ...group('weapons')));
  }

  function professions(holder) {
    const list = Array.isArray(holder.professions) ? holder.professions : [];
    if (!list.length) return null;
    return h('div', {}, h('h4', { text: 'Professions' }), ...list.map((p) => {
      const max = Number(p.maxRank) || 0;
      const percent = max > 0 ? Math.min(100, ((Number(p.rank) || 0) / max) * 100) : 100;
      return h('div', { class: 'cv-bar-row' }, h('span', { text: `${p.name} ${p.rank ?? 0}${max > 0 ? ` / ${max}` : ''}` }),
        h('div', { class: 'cv-bar' }, h('div', { class: 'cv-bar-fill', style: `width:${percent}%` })));
    }));
  }

  function reputationsAndPvp(holder) {
    const pvp = holder.pvp ?? {};
    const reps = Array.isArray(holder.reputations) ? holder.reputations : [];
    const noPvp = !pvp.rank && !pvp.lifetimeKills && !pvp.lifetimeHighestRank && !pvp.rankName;
    if (noPvp && !reps.length) {
      return h('div', { class: 'cv-card' }, h('h3', { text: 'Reputations & PvP Standing' }),
        h('p', {}, 'Not synced yet. Battle.net doesn\'t expose Forever reputations or PvP standing — enable', ' ',
          h('strong', { text: 'CorvantheCompanion_Armory' }), ' in-game and keep Corvanthe Desktop running to sync automatically.'));
    }
    const rows = A.sortReputations(reps, local.repFilter ?? '').map((rep) => {
      const bar = A.reputationBar(rep);
      return h('div', { class: 'cv-bar-row' }, h('span', { text: `${rep.name} · ${bar.label} · ${bar.progress} / ${bar.span}` }),
        h('div', { class: 'cv-bar' }, h('div', { class: 'cv-bar-fill', style: `width:${bar.percent}%;background:${bar.color}` })));
    });
    return h('div', { class: 'cv-card' },
      h('h3', { text: 'PvP Standing' }),
      h('div', { text: pvp.rank > 0 ? `${pvp.rankName ?? ''} (Rank ${pvp.rank})` : `Rank ${pvp.rank ?? 0}` }),
      h('div', { text: `Lifetime HKs: ${pvp.lifetimeKills ?? 0}` }),
      h('div', { text: `Highest Rank: ${pvp.lifetimeHighestRank > 0 ? pvp.lifetimeHighestRank : '—'}` }),
      h('div', { text: `Yesterday: ${pvp.yesterdayKills ?? 0} HK${pvp.yesterdayHonor > 0 ? ` · ${pvp.yesterdayHonor} Honor` : ''}` }),
      h('h3', { text: `Reputations (${reps.length})` }),
      reps.length > 6 ? h('input', { class: 'cv-input', placeholder: 'Filter factions…', value: local.repFilter ?? '', oninput: (e) => { local.repFilter = e.target.value; draw(); } }) : null,
      ...rows);
  }

  // ---- talent windows ------------------------------------------------------------------
  function talentWindow({ system, holder, editable, onChange }) {
    const legacy = system === 'legacy';
    const defs = legacy ? A.legacyTrees() : A.classTrees(holder.className);
    const talents = holder.talents;
    const allocations = legacy ? talents.legacyTrees : talents.trees;
    const order = (legacy ? talents.legacyOrder : talents.pointOrder) ?? [];
    const maxPoints = legacy ? A.LEGACY_CAP : A.pointsAvailable(holder.level, flavor());
    const win = { defs, allocations, order, maxPoints, editable };
    const spent = allocations.reduce((s, t) => s + t.points, 0);
    let shown = local.treeTab[system];
    if (shown === null || shown >= defs.length) {
      shown = 0;
      allocations.forEach((t, i) => { if (t.points > allocations[shown].points) shown = i; });
    }
    const change = (next) => {
      if (next) onChange?.(next.allocations, next.order);
    };
    const def = defs[shown];
    const ranks = allocations[shown]?.ranks ?? {};
    const tiers = Math.max(legacy ? 4 : 7, ...def.nodes.map((n) => n.tier + 1));
    const grid = h('div', { class: 'cv-talent-grid', 'data-tree': def.name });
    for (let tier = 0; tier < tiers; tier += 1) {
      for (let col = 0; col < 4; col += 1) {
        const n = def.nodes.find((x) => x.tier === tier && x.col === col);
        if (!n) {
          grid.append(h('div', { class: 'cv-talent-empty' }));
          continue;
        }
        const key = A.nodeKey(n);
        const rank = ranks[key] ?? 0;
        const state = rank >= n.maxRank ? 'maxed' : rank > 0 ? 'active' : A.canLearn({ ...win, editable: true }, shown, key) ? 'available' : 'locked';
        const tip = [n.name, `Rank ${rank}/${n.maxRank}`, n.tier > 0 ? `Requires ${n.tier * 5} points in ${def.name}` : '', A.rankText(n, Math.max(1, rank))].filter(Boolean).join('\n');
        const cell = h('button', { type: 'button', class: `cv-talent cv-talent-${state}`, 'data-key': key, title: tip, text: `${n.name} ${rank}/${n.maxRank}` });
        if (editable) {
          cell.addEventListener('click', () => change(A.learn(win, shown, key)));
          cell.addEventListener('contextmenu', (event) => {
            event.preventDefault();
            change(A.unlearn(win, shown, key));
          });
        }
        grid.append(cell);
      }
    }
    const presets = legacy ? LEGACY_PRESETS : CLASS_PRESETS[A.classInfo(holder.className)?.name] ?? [];
    const presetPick = editable && presets.length
      ? h('select', { class: 'cv-input', onchange: (e) => {
          const preset = presets[Number(e.target.value)];
          if (!preset) return;
          const loaded = A.loadPreset(defs, preset, maxPoints);
          local.treeTab[system] = loaded.shownTree;
          change(loaded);
        } }, h('option', { value: '', text: '✦ Load Preset…' }), ...presets.map((p, i) => h('option', { value: String(i), text: p.label })))
      : null;
    return h('div', { class: 'cv-talent-window', 'data-system': system },
      h('div', { class: 'cv-row' },
        h('strong', { text: `${legacy ? 'Legacy Points:' : 'Talent Points:'} ${spent} / ${maxPoints} (${maxPoints - spent} left)` }),
        legacy ? h('span', { class: 'cv-pill', text: '16-Point Character Cap' }) : null,
        presetPick,
        editable ? button('↶ Undo', () => change(A.undo(win)), { title: 'Undo last spent point' }) : null,
        editable ? button('Reset All', () => change({ allocations: allocations.map((t) => ({ ...t, points: 0, ranks: {} })), order: [] })) : null,
        editable && spent > 0 && !order.length ? button('✦ Generate Order from Tree', () => change({ allocations, order: A.defaultOrder(defs, allocations) })) : null),
      h('div', { class: 'cv-tab-row' }, ...defs.map((d, i) => button(`${d.name} (${allocations[i]?.points ?? 0}) · ${d.role}`, () => { local.treeTab[system] = i; draw(); }, { primary: i === shown }))),
      h('p', { class: 'cv-muted', text: `Points spent in ${def.name}: ${allocations[shown]?.points ?? 0}` }),
      def.nodes.length ? grid : h('p', { class: 'cv-muted', text: `${def.name} (${def.role})` }),
      !order.length
        ? h('p', { class: 'cv-muted', text: editable
            ? (legacy ? 'Click perks in the order you plan to unlock your 16 Legacy Points — your unlock path saves with your shared build link.'
              : 'Click talents in the order you want to learn them from Level 10 onward — your exact leveling sequence will be saved & shared with your public build link.')
            : 'Open or fork this build in the Gear & Talent Planner to record a shareable Level 10–60 talent leveling order.' })
        : h('p', { class: 'cv-muted', text: legacy ? `${order.length} / ${maxPoints} points recorded in click sequence` : `Lv 10 → Lv ${9 + order.length} (${order.length} pts recorded)` }));
  }

  function tabsFor(holder, { editable, onTalents }) {
    const talents = holder.talents;
    const spent = talents.trees.reduce((s, t) => s + t.points, 0);
    const legacySpent = talents.legacyTrees.reduce((s, t) => s + t.points, 0);
    const equipped = (holder.equipment ?? []).length;
    const avg = Number(holder.avgItemLevel) > 0 ? holder.avgItemLevel : A.averageItemLevel(holder.equipment);
    const showLegacy = flavor() === 'forever' || legacySpent > 0;
    if (local.tab === 'legacy' && !showLegacy) local.tab = 'talents';
    const tabs = [
      ['gear', 'Character & Gear', avg > 0 ? `iLvl ${avg}` : `${equipped}/19`],
      ['talents', talents.specName ? `${talents.specName} Talents` : 'Class Talents', spent > 0 ? talents.summary : `${spent} / ${A.pointsAvailable(holder.level, flavor())}`],
      showLegacy ? ['legacy', 'Legacy Perks', legacySpent > 0 ? `${talents.legacySummary} (${legacySpent}/16)` : `${legacySpent} / 16 Cap`] : null,
    ].filter(Boolean);
    const row = h('div', { class: 'cv-tab-row', role: 'tablist' }, ...tabs.map(([id, text, badge]) =>
      button(`${text} · ${badge}`, () => { local.tab = id; draw(); }, { primary: local.tab === id, id: `cv-armory-tab-${id}` })));
    let body;
    if (local.tab === 'talents') body = talentWindow({ system: 'class', holder, editable, onChange: onTalents && ((a, o) => onTalents('class', a, o)) });
    else if (local.tab === 'legacy') body = talentWindow({ system: 'legacy', holder, editable, onChange: onTalents && ((a, o) => onTalents('legacy', a, o)) });
    else body = h('div', {}, paperDoll(holder, editable), editable ? button('Clear All Gear', () => { local.planner.equipment = []; draw(); }) : reputationsAndPvp(holder));
    return [row, body];
  }

  // ---- character and build ---------------------------------------------------------------
  function characterView() {
    load('character');
    const r = route();
    if (local.loading) return [h('p', { class: 'cv-loading', text: 'Loading Character Armory...' })];
    const c = local.loaded;
    if (!c) {
      return notFound('Character Armory Not Found', 'This character has not been synced to the Corvanthe Armory yet.', [
        button('← Back to Armory Directory', () => go({ page: 'hub' })),
        button('⚒ Open Standalone Gear & Talent Planner', () => go({ page: 'planner' })),
      ]);
    }
    const link = `${origin()}${A.characterRoute(flavor(), c.realmSlug ?? r.realm, c.name)}`;
    const source = c.source === 'bnet' ? 'Battle.net' : 'Corvanthe Companion';
    return [
      button('← Back to Armory Directory', () => go({ page: 'hub' })),
      h('div', { class: 'cv-armory-banner' },
        h('h1', { text: String(c.name ?? '') }),
        c.title ? h('div', { class: 'cv-muted', text: String(c.title) }) : null,
        h('div', { text: `${c.guildName ? `<${c.guildName}> ` : ''}Level ${c.level ?? '?'} ${c.race ?? ''} ${c.className ?? ''}` }),
        h('div', { class: 'cv-muted', text: `${c.talents.specName || ''}${c.talents.summary ? ` (${c.talents.summary})` : ''} · ${c.realm ?? ''} (${label()}) · Synced ${A.syncedAge(c.syncedAt, Math.floor(Date.now() / 1000))} via ${source}` })),
      h('div', { class: 'cv-row' },
        button('🔗 Copy Public Armory Link', () => copyLink(link, 'Public armory link copied!')),
        button('⚒ Clone to Gear & Talent Planner', () => go({ page: 'planner', seed: {
          title: `${c.name} (${c.realm}) — Upgrade Plan`, notes: `Cloned from ${c.name} on ${c.realm}.`,
          className: c.className || 'Warrior', race: c.race || 'Human', faction: c.faction, level: c.level || 60,
          equipment: c.equipment ?? [], talents: c.talents } }), { id: 'cv-armory-clone' })),
      ...tabsFor(c, { editable: false }),
    ];
  }

  function buildView() {
    load('build');
    if (local.loading) return [h('p', { class: 'cv-loading', text: 'Loading Shared Armory Build...' })];
    const b = local.loaded;
    if (!b) return notFound('Shared Build Not Found', 'This Armory planner link does not exist.', [button('⚒ Create a Gear & Talent Build', () => go({ page: 'planner' }))]);
    const link = `${origin()}${A.buildRoute(b.flavor ?? flavor(), b.code)}`;
    const legacySpent = b.talents.legacyTrees.reduce((s, t) => s + t.points, 0);
    return [
      h('div', { class: 'cv-armory-banner' },
        h('h1', { text: String(b.title ?? '') }),
        h('div', { text: `Avg iLvl ${b.avgItemLevel ?? A.averageItemLevel(b.equipment)} · Level ${b.level ?? 60} ${b.race ?? ''} ${b.className ?? ''}` }),
        h('div', { class: 'cv-muted', text: `${b.talents.specName} (${b.talents.summary})${legacySpent > 0 ? ` · Legacy (${b.talents.legacySummary})` : ''} · Shared by ${displayName(b.authorName)} · ${b.views ?? 0} views` }),
        b.notes ? h('p', { text: String(b.notes) }) : null),
      h('div', { class: 'cv-row' },
        button('🔗 Copy Public Build Link', () => copyLink(link, 'Public build link copied!')),
        b.isOwner
          ? button('✎ Edit Build in Planner', () => go({ page: 'planner', seed: { ...b } }))
          : button('⚒ Fork / Customize in Planner', () => go({ page: 'planner', seed: { ...b, code: undefined, title: `${b.title} (Fork)` } }))),
      ...tabsFor(b, { editable: false }),
    ];
  }

  // ---- planner ----------------------------------------------------------------------------
  function startPlanner() {
    const r = route();
    const key = JSON.stringify(['planner', r.seed ?? null, flavor()]);
    if (local.routeKey === key && local.planner) return;
    local.routeKey = key;
    const seed = r.seed;
    const races = A.racesForFlavor(flavor());
    const className = seed?.className || r.className || 'Warrior';
    local.planner = {
      code: seed?.code,
      title: seed ? seed.title || `${className} Gear & Talent Build` : 'Custom Gear & Talent Build',
      notes: seed?.notes ?? '',
      className,
      race: seed?.race || races[0].name,
      level: seed?.level ?? A.levelCap(flavor()),
      equipment: [...(seed?.equipment ?? [])],
      talents: A.normalizeTalents(seed?.talents ?? {}, className),
    };
    local.publicLink = '';
    local.publishError = '';
    local.tab = 'gear';
  }

  async function publish() {
    const p = local.planner;
    if (!p.title.trim()) {
      local.publishError = 'Enter a title for your build before saving.';
      draw();
      return;
    }
    local.publishing = true;
    local.publishError = '';
    draw();
    const race = A.racesForFlavor(flavor()).find((row) => row.name === p.race);
    const build = {
      code: p.code ?? null,
      flavor: flavor(),
      title: p.title.trim(),
      notes: p.notes.trim(),
      className: p.className,
      race: p.race,
      faction: race?.faction ?? null,
      level: p.level,
      equipment: p.equipment,
      talents: p.talents,
      stats: A.estimateCharacterStats(p.className, p.level, p.equipment),
    };
    try {
      const reply = await ctx.server.saveArmoryBuild(build);
      p.code = reply?.code ?? p.code;
      local.publicLink = `${origin()}${A.buildRoute(reply?.flavor ?? flavor(), p.code)}`;
      try {
        await copyText(local.publicLink);
      } catch {
        // clipboard failures are ignored
      }
      notice('Build saved & public share link copied!');
    } catch (error) {
      local.publishError = String(error?.message ?? error);
    }
    local.publishing = false;
    draw();
  }

  function openPicker(slot) {
    local.picker = { slot, query: '', results: [], token: 0 };
    draw();
  }

  function pickerView() {
    const pick = local.picker;
    if (!pick) return null;
    const info = A.slotInfo(pick.slot);
    const search = async () => {
      const token = ++pick.token;
      let results = [];
      try {
        const reply = await ctx.server.searchCodex({ q: pick.query.trim(), kind: 'item', flavor: flavor(), slot: pick.slot, limit: 40 });
        results = Array.isArray(reply?.results) ? reply.results : [];
      } catch {
        results = [];
      }
      if (token !== pick.token) return;
      pick.results = results;
      draw();
    };
    const equip = (result) => {
      const p = local.planner;
      const item = {
        slot: pick.slot, itemId: Number(result.id ?? result.itemId), name: result.name ?? '', quality: result.quality ?? 1,
        itemLevel: result.itemLevel ?? 0, reqLevel: result.reqLevel ?? 0, icon: result.icon ?? '', equipLoc: result.equipLoc ?? '',
        typeLabel: result.subtitle ?? '', subtypeLabel: '', enchantId: 0, enchantText: '', tooltipLines: result.tooltipLines ?? [],
      };
      p.equipment = [...p.equipment.filter((e) => Number(e.slot) !== pick.slot), item].sort((a, b) => a.slot - b.slot);
      local.picker = null;
      draw();
    };
    return h('div', { class: 'cv-dialog', role: 'dialog' },
      h('h3', { text: `Select ${info.label}` }),
      h('input', { class: 'cv-input', id: 'cv-armory-picker-search', placeholder: `Search ${info.label} items in Codex...`, value: pick.query,
        oninput: (e) => { pick.query = e.target.value; clearTimeout(pick.timer); pick.timer = setTimeout(search, 160); } }),
      ...pick.results.map((r) => h('div', { class: 'cv-row' }, h('span', { text: String(r.name ?? ''), style: `color:${qualityColor(r.quality)}` }), button('Equip', () => equip(r)))),
      (local.planner.equipment ?? []).some((e) => Number(e.slot) === pick.slot)
        ? button('Unequip Slot', () => { local.planner.equipment = local.planner.equipment.filter((e) => Number(e.slot) !== pick.slot); local.picker = null; draw(); })
        : null,
      button('✕ Close', () => { local.picker = null; draw(); }));
  }

  function plannerView() {
    startPlanner();
    const p = local.planner;
    const info = flavorInfo(flavor());
    const forever = info.id === 'forever';
    const field = (labelText, input) => h('label', { class: 'cv-field' }, h('span', { text: labelText }), input);
    const onTalents = (system, allocations, order) => {
      const record = system === 'legacy'
        ? { ...p.talents, legacyTrees: allocations, legacyOrder: order }
        : { ...p.talents, trees: allocations, pointOrder: order };
      p.talents = A.normalizeTalents(record, p.className);
      draw();
    };
    return [
      button('← Armory & Saved Builds', () => go({ page: 'hub' })),
      h('p', { class: 'cv-kicker', text: `STANDALONE GEAR & TALENT PLANNER · ${info.shortLabel.toUpperCase()}` }),
      h('h1', { text: forever ? 'Theorycraft Gear, Class Talents & 16-Point Legacy Perks' : 'Theorycraft Gear, Enchants & Tabbed Class Talents' }),
      field('Build Title', h('input', { class: 'cv-input', id: 'cv-armory-title', placeholder: 'e.g. Phase 3 Pre-Raid BiS Fury Warrior', value: p.title, oninput: (e) => { p.title = e.target.value; } })),
      field('Game Release', h('select', { class: 'cv-input', onchange: (e) => go({ page: 'planner', seed: { ...p }, flavor: e.target.value }) },
        ...FLAVORS.map((f) => h('option', { value: f.id, text: f.label, selected: f.id === info.id })))),
      field('Race', h('select', { class: 'cv-input', onchange: (e) => { p.race = e.target.value; } },
        ...A.racesForFlavor(flavor()).map((r) => h('option', { value: r.name, text: `${r.name} (${r.faction})`, selected: r.name === p.race })))),
      field('Level', h('input', { class: 'cv-input', type: 'number', min: 1, max: A.levelCap(flavor()), value: String(p.level), onchange: (e) => {
        const value = Math.floor(Number(e.target.value));
        p.level = Math.min(A.levelCap(flavor()), Math.max(1, Number.isFinite(value) && e.target.value !== '' ? value : 60));
        p.talents = A.normalizeTalents(p.talents, p.className);
        draw();
      } })),
      h('div', { class: 'cv-pill-row' }, ...A.classesForFlavor(flavor()).map((name) => button(name, () => {
        if (name === p.className) return;
        p.className = name;
        p.talents = A.normalizeTalents({ legacyTrees: p.talents.legacyTrees, legacyOrder: p.talents.legacyOrder }, name);
        local.treeTab.class = null;
        draw();
      }, { primary: name === p.className }))),
      field('Build Notes (optional — visible on public share page)', h('textarea', { class: 'cv-input', placeholder: 'Stat priorities, hit cap notes, rotation tips, or raid swap pieces...', oninput: (e) => { p.notes = e.target.value; } }, p.notes)),
      ...tabsFor({ ...p, avgItemLevel: A.averageItemLevel(p.equipment) }, { editable: true, onTalents }),
      local.publishError ? h('p', { class: 'cv-error', text: local.publishError }) : null,
      button(local.publishing ? 'Publishing...' : p.code ? '🔗 Update & Copy Public Link' : '🔗 Publish & Copy Public Link', publish, { primary: true, id: 'cv-armory-publish', disabled: local.publishing }),
      local.publicLink
        ? h('div', { class: 'cv-card', id: 'cv-armory-public-link' }, h('strong', { text: 'Public Shareable Armory Link Ready:' }), h('code', { text: local.publicLink }),
          button('Copy URL', () => copyLink(local.publicLink, 'Link copied!')), button('Open Public Page →', () => openLink(local.publicLink)))
        : null,
      pickerView(),
    ];
  }

  function draw() {
    const page = route().page;
    let body;
    if (page === 'character') body = characterView();
    else if (page === 'build') body = buildView();
    else if (page === 'planner') body = plannerView();
    else {
      local.routeKey = '';
      body = hub();
    }
    section.replaceChildren(...body.filter(Boolean), local.notice ? h('div', { class: 'cv-notice', role: 'status', text: local.notice }) : '');
  }

  draw();
  return {
    update(next) {
      ctx = next;
      draw();
    },
    unmount() {
      if (local.searchTimer) clearTimeout(local.searchTimer);
      if (local.noticeTimer) clearTimeout(local.noticeTimer);
    },
  };
}

export { itemHoverCard };
