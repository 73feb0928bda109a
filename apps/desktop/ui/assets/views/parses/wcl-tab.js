// The parses view's "External WCL Import" kind: connect Warcraft Logs, the Report Coach and
// the Character Scorecard. The parses view draws it as `WclTab({ ctx, guide })`: a new
// `guide` value (any token) opens the help dialog on its "api" section. `mountWclTab(host,
// ctx)` draws it on its own.
import { copyText } from '../../kit/dom-kit.js';
import { h, render, useLayoutEffect, useRef, useRedraw } from '../../kit/h.js';
import { Dialog } from '../../kit/parts.js';
import { WCL_CALLBACK_URL } from '../settings/settings.js';
import {
  NO_STATUS, classColor, connectionPill, errorText, failedStatus, filterPulls, firstExpandedPull, formatDuration,
  gapText, isConnected, parseColor, pullCounts, pullRow, severityLabel, siteBase,
} from './wcl-logic.js';

const round = (v) => (v === null || v === undefined ? '—' : String(Math.round(v)));
const fixed1 = (v) => (v === null || v === undefined ? '—' : Number(v).toFixed(1));

const HELP_SECTIONS = { api: 'API Setup', logging: 'Logging', claim: 'Claim', coaching: 'Coaching' };

// The tab's own state, kept across redraws; `redraw()` draws it again.
function freshState(ctx) {
  return {
    mode: 'report', status: { ...NO_STATUS }, clientId: ctx.state.settings?.wclClientId ?? '', secret: '', characters: [],
    siteBases: null, clientKey: undefined, reportInput: '', player: null, analysis: null, filter: 'all', expanded: null, reportBusy: false,
    reportError: '', name: '', realm: '', region: 'us', linkedId: null, zoneId: null, profile: null, profileBusy: false,
    profileError: '', verifyBusy: false, verifyError: '', help: null, copied: false, alive: true,
  };
}

export function WclTab({ ctx, guide }) {
  const redraw = useRedraw();
  const held = useRef(null);
  if (!held.current) held.current = freshState(ctx);
  const s = held.current;
  const latest = useRef(ctx);
  latest.current = ctx;
  const cur = () => latest.current;
  const client = () => cur().state.clients?.find((c) => c.id === cur().state.selectedClientId) ?? null;
  const flavor = () => client()?.flavor ?? 'retail';
  const toast = (text, isError = false) => cur().shell.showStatus(text, isError);
  // Pages open in the user's browser through the bridge's opener; a failure is told.
  // Each of the tab's actions starts by clearing the error an earlier one left in the toast.
  const begin = () => cur().shell.beginAction();
  const open = (url) => {
    begin();
    return cur().shell.openPage(url);
  };
  const reload = () => cur().shell.reloadConfig().catch(() => {});
  const draw = () => s.alive && redraw();

  async function refreshClient() {
    const c = client();
    s.clientKey = c?.id ?? null;
    if (!c) return draw();
    const [status, characters] = await Promise.allSettled([
      cur().api.getWclAuthStatus(c.flavor, true),
      cur().api.discoverWtfCharacters(c),
    ]);
    s.status = status.status === 'fulfilled' ? status.value : failedStatus(status.reason);
    s.characters = characters.status === 'fulfilled' && Array.isArray(characters.value) ? characters.value : [];
    const first = s.characters[0];
    if (first && !s.name) {
      s.name = first.name;
      s.realm = first.realm;
      s.linkedId = first.wclCharacterId ?? null;
    }
    draw();
  }

  // A failed verify is told once, where it was asked (the setup card or the help dialog);
  // the fields keep what was typed.
  async function verify() {
    begin();
    if (!s.clientId.trim() || !s.secret.trim()) {
      const text = 'Paste both your Client ID and Client Secret first.';
      if (s.help === null) return toast(text, true);
      s.verifyError = text;
      return draw();
    }
    s.verifyBusy = true;
    s.verifyError = '';
    draw();
    try {
      s.status = await cur().api.saveWclCredentials(s.clientId.trim(), s.secret.trim(), flavor());
      reload();
      if (s.status.verified) toast('Connected to Warcraft Logs v2 API!');
      else s.verifyError = s.status.error ?? 'Could not verify the credentials.';
    } catch (error) {
      s.verifyError = errorText(error);
    }
    s.verifyBusy = false;
    draw();
  }

  async function clearKey() {
    begin();
    try {
      s.status = await cur().api.saveWclCredentials(null, null, flavor());
      s.clientId = '';
      s.secret = '';
      s.verifyError = '';
      reload();
      toast('Cleared saved Warcraft Logs credentials.');
    } catch (error) {
      s.verifyError = errorText(error);
    }
    draw();
  }

  async function analyze(input, player = null) {
    begin();
    const text = String(input ?? '').trim();
    if (!text) {
      s.reportError = 'Paste a Warcraft Logs report URL or 16-character report code.';
      return draw();
    }
    s.reportBusy = true;
    s.reportError = '';
    draw();
    try {
      const analysis = await cur().api.analyzeWclReport(client(), text, player);
      s.analysis = analysis;
      s.reportInput = text;
      s.player = analysis.selectedPlayer?.name ?? null;
      s.expanded = firstExpandedPull(analysis);
      reload();
      const c = client();
      if (c) cur().api.discoverWtfCharacters(c).then((list) => { s.characters = list ?? []; draw(); }, () => {});
    } catch (error) {
      s.reportError = errorText(error);
    }
    s.reportBusy = false;
    draw();
  }

  async function loadProfile(zoneId = s.zoneId) {
    begin();
    if (!s.linkedId && !s.name.trim()) {
      s.profileError = 'Select a detected character or enter your character name / WCL character URL.';
      return draw();
    }
    s.profileBusy = true;
    s.profileError = '';
    draw();
    try {
      const profile = await cur().api.fetchWclCharacterProfile(client(), {
        characterId: s.linkedId, name: s.name.trim() || null, realm: s.realm.trim() || null,
        region: s.region || 'us', zoneId,
      });
      s.profile = profile;
      s.linkedId = profile.id;
      s.name = profile.name;
      s.realm = profile.serverName;
      s.zoneId = profile.zoneId;
      reload();
    } catch (error) {
      s.profileError = errorText(error);
    }
    s.profileBusy = false;
    draw();
  }

  function openHelp(section) {
    s.help = section;
    s.verifyError = '';
    draw();
  }

  function toCharacter(id, name, realm) {
    s.mode = 'character';
    s.linkedId = id;
    s.name = name;
    if (realm !== undefined) s.realm = realm;
    loadProfile();
  }

  // The client changed (or the tab opened): read its connection and characters.
  const clientId = client()?.id ?? null;
  useLayoutEffect(() => {
    if (s.clientKey !== clientId) refreshClient();
  }, [clientId]);
  // Asked to show the guide by the view.
  useLayoutEffect(() => {
    if (guide) openHelp('api');
  }, [guide]);
  useLayoutEffect(() => () => { s.alive = false; }, []);
  // The configured sites' bases, which every Warcraft Logs link is built on.
  useLayoutEffect(() => {
    Promise.resolve().then(() => cur().api.getWclSiteBases()).then((bases) => {
      s.siteBases = bases ?? null;
      draw();
    }, () => {});
  }, []);
  const connected = isConnected(s.status);
  // The scorecard opens on the first linked character.
  useLayoutEffect(() => {
    if (!connected || s.mode !== 'character' || s.profile || s.profileBusy || s.profileError) return;
    const linked = s.characters.find((c) => c.wclCharacterId);
    if (linked) toCharacter(linked.wclCharacterId, linked.name, linked.realm);
  });

  const field = (key, attrs) => h('input', {
    type: 'text', ...attrs, value: s[key],
    oninput: (e) => { s[key] = e.target.value; },
  });
  const idField = (placeholder) => field('clientId', { placeholder, 'data-field': 'client-id' });
  const secretField = (extra = {}) => field('secret', { type: 'password', placeholder: 'Client Secret', 'data-field': 'client-secret', ...extra });

  function copyBox() {
    return h('div', { class: 'cv-copy-box' }, h('code', { text: WCL_CALLBACK_URL }),
      h('button', { class: 'cv-button', text: s.copied ? 'Copied' : 'Copy', onclick: async () => {
        begin();
        try {
          await copyText(WCL_CALLBACK_URL);
          s.copied = true;
          draw();
          setTimeout(() => { s.copied = false; draw(); }, 2000);
        } catch {
          // Inside the help dialog the message shows in its box, never under its backdrop.
          const text = `Copy manually: ${WCL_CALLBACK_URL}`;
          if (s.help === null) toast(text, true);
          else {
            s.verifyError = text;
            draw();
          }
        }
      } }));
  }

  function helpDialog() {
    const section = HELP_SECTIONS[s.help] ? s.help : 'api';
    const content = {
      api: h('div', {},
        h('p', {}, 'Create a client on ', h('a', { href: '#', text: 'Warcraft Logs API Clients',
          onclick: (e) => { e.preventDefault(); open(`${siteBase('retail', s.siteBases)}/api/clients`); } })),
        copyBox(), h('p', { text: 'Leave "Public Client (PKCE)" unchecked.' }),
        idField(s.status.clientIdPreview ?? 'Client ID'), secretField(),
        h('button', { class: 'cv-button', disabled: s.verifyBusy, text: 'Verify & Save Credentials', onclick: verify }),
        h('button', { class: 'cv-button cv-danger', text: 'Clear Saved Key', onclick: clearKey })),
      logging: h('div', {}, h('h3', { text: 'How to Record Valid Raid Logs in World of Warcraft' }),
        h('p', { text: 'Turn on Advanced Combat Logging, type /combatlog before the first pull; only one raider needs to upload.' })),
      claim: h('div', {}, h('h3', { text: 'How to Claim Your Character on Warcraft Logs' }),
        h('a', { href: '#', text: `${siteBase(flavor(), s.siteBases)}/profile`, onclick: (e) => { e.preventDefault(); open(`${siteBase(flavor(), s.siteBases)}/profile`); } })),
      coaching: h('div', {}, h('h3', { text: 'How Corvanthe Calculates Your 90%+ Action Plan' }),
        h('p', { text: 'Percentile cutoffs from the same class and spec, the top-10 same-spec benchmarks of each boss, and five audits: cleave, consumables, gear and hit, survival, cast efficiency.' })),
    };
    return h(Dialog, {
      id: 'wcl-help', title: 'Warcraft Logs Setup & Raid Coaching Guide', wide: true, pushEscape: cur().pushEscape,
      onClose: () => { s.help = null; s.verifyError = ''; draw(); },
      error: section === 'api' ? s.verifyError : '',
    },
    h('div', { class: 'cv-tabs' }, ...Object.entries(HELP_SECTIONS).map(([key, label]) =>
      h('button', { key, class: key === section ? 'cv-tab active' : 'cv-tab', text: label, onclick: () => { s.help = key; draw(); } }))),
    content[section]);
  }

  function setupCard() {
    // One message for the connection: the last verify's, else the saved key's.
    const problem = (s.help === null && s.verifyError) || s.status.error;
    return h('section', { class: 'cv-card wcl-setup' },
      h('h3', { text: 'Connect Warcraft Logs in 30 Seconds' }),
      problem ? h('div', { class: 'cv-alert cv-danger', role: 'alert', text: problem }) : null,
      h('ol', {},
        h('li', {}, 'Create an API client with this redirect URL: ', copyBox(),
          h('p', { text: 'Leave Public Client unchecked.' }),
          h('button', { class: 'cv-button', text: 'Open WCL API Clients', onclick: () => open(`${siteBase('retail', s.siteBases)}/api/clients`) })),
        h('li', {}, idField('Client ID'), secretField({ onkeydown: (e) => { if (e.key === 'Enter') verify(); } }),
          h('button', { class: 'cv-button cv-primary', disabled: s.verifyBusy, text: s.verifyBusy ? 'Verifying...' : 'Verify & Connect', onclick: verify })),
        h('li', {}, 'Turn on Advanced Combat Logging and /combatlog before the pull.',
          h('button', { class: 'cv-button', text: 'Read Full Logging & Claim Guide', onclick: () => openHelp('logging') }))));
  }

  function findingCard(f, i) {
    return h('article', { key: i, class: `wcl-finding wcl-${f.severity}` },
      h('span', { class: 'cv-pill', text: severityLabel(f.severity) }), h('small', { text: f.category }),
      h('h4', { text: f.title }), f.estimatedDpsGain ? h('strong', { text: f.estimatedDpsGain }) : null,
      h('p', { text: f.detail }), h('p', { text: `Fix: ${f.action}` }),
      f.marketSearchTerms?.length ? h('div', { class: 'wcl-market' }, h('span', { text: 'Check AH Prices in Market:' }),
        ...f.marketSearchTerms.map((term) => h('button', { class: 'cv-button wcl-market-term', text: term,
          onclick: () => cur().shell.openView('market', { search: term }) }))) : null);
  }

  function pullView(pull) {
    const row = pullRow(pull);
    const expanded = s.expanded === pull.fightId;
    const warn = (on) => (on ? 'cv-warn' : '');
    return h('div', { key: pull.fightId, class: 'wcl-pull' },
      h('button', { class: 'wcl-pull-head', onclick: () => { s.expanded = expanded ? null : pull.fightId; draw(); } },
        h('strong', { text: row.boss }), h('span', { text: row.outcome }),
        h('span', { text: `DPS (Raid) ${row.dps}` }),
        h('span', { style: `color:${row.parseColor}`, text: `Parse ${row.parse}` }),
        h('span', {}, `90% Target ${row.target}`, row.targetGap ? h('em', { class: 'cv-warn', text: ` ${row.targetGap}` }) : null),
        h('span', { class: warn(row.activeWarn), text: `Active ${row.active}` }),
        h('span', { class: warn(row.missesWarn), text: `Misses ${row.misses}` })),
      h('div', { class: 'wcl-tags' }, ...row.tags.map((tag) => h('span', { class: 'cv-tag', text: tag }))),
      expanded ? h('div', { class: 'wcl-pull-body' },
        h('p', { text: `#1 Benchmark: ${round(pull.top1Dps)} DPS ${pull.top1Player ?? ''} • 95%: ${round(pull.target95Dps)} • 99%: ${round(pull.target99Dps)}` }),
        h('p', { text: `Off-Target / Cleave: ${fixed1(pull.offTargetDamagePct)}%${pull.topBenchmarkOffTargetPct === null || pull.topBenchmarkOffTargetPct === undefined ? '' : ` (Top Benchmark: ${fixed1(pull.topBenchmarkOffTargetPct)}%)`}` }),
        h('button', { class: 'cv-button', text: 'Inspect Pull on WCL', onclick: () => open(pull.fightWebUrl) }),
        h('table', { class: 'wcl-abilities' },
          h('tr', {}, ...['Ability', 'Damage', 'Share (vs #1)', 'Casts / CPM (vs #1)', 'Hits / Ticks', 'Crit %', 'Misses', 'Targets'].map((t) => h('th', { text: t }))),
          ...(pull.abilities ?? []).map((a) => h('tr', {},
            h('td', { text: a.name }), h('td', { text: String(a.total) }),
            h('td', { text: `${fixed1(a.sharePct)}% (${fixed1(a.topBenchmarkSharePct)}%)` }),
            h('td', { text: `${a.casts} / ${fixed1(a.cpm)} (${fixed1(a.topBenchmarkCpm)})` }),
            h('td', { text: `${a.hits} / ${a.ticks}` }), h('td', { text: `${fixed1(a.critPct)}%` }),
            h('td', { text: String(a.misses) }), h('td', { text: a.targetsSummary })))),
        pull.missingConsumables?.length ? h('div', { class: 'wcl-market' }, h('span', { text: 'Missing vs. #1 Benchmark on This Pull:' }),
          ...pull.missingConsumables.map((term) => h('button', { class: 'cv-button wcl-market-term', text: term,
            onclick: () => cur().shell.openView('market', { search: term }) }))) : null) : null);
  }

  function reportMode() {
    const input = h('input', { type: 'text', class: 'wcl-report-input', value: s.reportInput,
      placeholder: `Paste any WCL report URL or code (e.g. ${siteBase(flavor(), s.siteBases)}/reports/aBcD1234EfGh5678)`,
      oninput: (e) => { s.reportInput = e.target.value; }, onkeydown: (e) => { if (e.key === 'Enter') analyze(s.reportInput, s.player); } });
    const recent = (cur().state.settings?.wclRecentReports ?? []).slice(0, 6);
    const a = s.analysis;
    const inReport = (name) => a?.players?.some((p) => p.name.toLowerCase() === name.toLowerCase());
    const chips = h('div', { class: 'wcl-chips' }, h('span', { text: 'Your Characters:' }),
      ...s.characters.slice(0, 8).map((c) => h('button', { class: 'cv-chip', style: `color:${classColor(c.classFile)}`, text: c.name,
        title: c.wclCharacterId ? `${c.name} (${c.realm}) — Linked to WCL #${c.wclCharacterId}` : `Detected in WTF/ (${c.realm})`,
        onclick: () => {
          if (a && inReport(c.name)) analyze(a.webUrl, c.name);
          else if (c.wclCharacterId) toCharacter(c.wclCharacterId, c.name, c.realm);
        } })),
      recent.length ? h('span', { text: 'Recent Reports:' }) : null,
      ...recent.map((r) => h('button', { class: 'cv-chip', text: `${r.zoneName}${r.title !== r.zoneName ? ` — ${r.title}` : ''} ${r.startTime ? new Date(r.startTime).toLocaleDateString() : ''}`,
        onclick: () => analyze(r.webUrl || r.code, r.playerName ?? null) })));
    const body = [h('div', { class: 'wcl-report-bar' }, input, h('button', { class: 'cv-button cv-primary', disabled: s.reportBusy,
      text: s.reportBusy ? 'Analyzing Pulls...' : 'Analyze Raid', onclick: () => analyze(s.reportInput, s.player) })), chips];
    if (s.reportError) body.push(h('div', { class: 'cv-alert cv-danger', role: 'alert', text: s.reportError }));
    if (!a) {
      const linked = s.characters.find((c) => c.wclCharacterId);
      body.push(h('section', { class: 'cv-card' }, h('h3', { text: 'Paste a Raid Report to Diagnose Every Boss Pull' }),
        h('button', { class: 'cv-button', text: 'How to record logs', onclick: () => openHelp('logging') }),
        linked ? h('button', { class: 'cv-button', text: 'View Character Scorecard', onclick: () => toCharacter(linked.wclCharacterId, linked.name) }) : null));
      return body;
    }
    const sel = a.selectedPlayer;
    const counts = pullCounts(a.pulls);
    body.push(h('section', { class: 'cv-card wcl-banner' },
      h('h3', { text: `${a.zoneName} — ${a.title}` }), h('small', { text: `${a.startTime ? new Date(a.startTime).toLocaleDateString() : ''} • ${a.code}` }),
      h('div', { class: 'wcl-players' }, h('span', { text: 'Analyzing Player:' }),
        ...a.players.map((p) => h('button', { key: p.name, class: p.name === sel.name ? 'cv-chip active' : 'cv-chip', style: `color:${classColor(p.className)}`,
          text: p.name, onclick: () => analyze(a.webUrl, p.name) }))),
      sel.wclCharacterId ? h('button', { class: 'cv-button', text: 'Character Scorecard →', onclick: () => toCharacter(sel.wclCharacterId, sel.name) }) : null,
      h('button', { class: 'cv-button', text: 'Open on WCL', onclick: () => open(a.webUrl) })),
    h('div', { class: 'wcl-figures' },
      h('div', {}, h('small', { text: 'Best Kill Parse' }), h('strong', { style: `color:${parseColor(a.bestKillParse)}`, text: round(a.bestKillParse) })),
      h('div', {}, h('small', { text: 'Avg Kill Parse' }), h('strong', { text: fixed1(a.avgKillParse) })),
      h('div', {}, h('small', { text: 'Boss Pulls (No Trash)' }), h('strong', { text: `${a.killsCount} kills • ${a.wipesCount} wipes` })),
      h('div', {}, h('small', { text: 'Full Misses' }), h('strong', { class: a.totalMisses >= 6 ? 'cv-warn' : '', text: String(a.totalMisses) })),
      h('div', {}, h('small', { text: 'Player Deaths' }), h('strong', { class: a.totalDeaths > 0 ? 'cv-danger' : '', text: String(a.totalDeaths) }))),
    h('section', { class: 'wcl-findings' }, h('h3', { text: `Action Plan to 90%+ for ${sel.name}` }),
      h('small', { text: `Benchmarked against live #1–#10 ${sel.spec ?? ''} ${sel.className}` }), ...a.findings.map(findingCard)),
    h('section', { class: 'wcl-pulls' }, h('h3', { text: 'Boss-by-Boss Pull Breakdown' }),
      h('div', { class: 'cv-tabs' }, ...[['all', `All (${counts.all})`], ['kills', `Kills (${counts.kills})`], ['wipes', `Wipes (${counts.wipes})`]].map(([key, label]) =>
        h('button', { key, class: s.filter === key ? 'cv-tab active' : 'cv-tab', text: label, onclick: () => { s.filter = key; draw(); } }))),
      ...filterPulls(a.pulls, s.filter).map(pullView)));
    return body;
  }

  function characterMode() {
    const edit = (key) => (e) => { s[key] = e.target.value; s.linkedId = null; };
    const form = h('div', { class: 'wcl-character-form' },
      h('input', { type: 'text', placeholder: 'Character Name or WCL Character URL / ID', value: s.name, oninput: edit('name'),
        onkeydown: (e) => { if (e.key === 'Enter') loadProfile(); } }),
      h('input', { type: 'text', placeholder: 'Realm', value: s.realm, oninput: edit('realm') }),
      h('select', { value: s.region, onchange: edit('region') }, ...['us', 'eu', 'kr', 'tw'].map((r) => h('option', { value: r, text: r.toUpperCase() }))),
      s.profile?.availableZones?.length ? h('select', { value: String(s.profile.zoneId), onchange: (e) => { s.zoneId = Number(e.target.value); loadProfile(s.zoneId); } },
        ...s.profile.availableZones.map((z) => h('option', { value: String(z.id), text: z.name }))) : null,
      h('button', { class: 'cv-button cv-primary', disabled: s.profileBusy, text: s.profileBusy ? 'Loading...' : 'Load Parses', onclick: () => loadProfile() }));
    const body = [form];
    if (s.profileError) body.push(h('div', { class: 'cv-alert cv-danger', role: 'alert', text: s.profileError }));
    const p = s.profile;
    if (!p) return body;
    const ranked = p.bosses.filter((b) => b.totalKills > 0).length;
    body.push(h('section', { class: 'cv-card' },
      h('h3', { style: `color:${classColor(p.className)}`, text: p.name }), h('small', { text: `${p.region} • Level ${p.level} • ${p.className}` }),
      h('button', { class: 'cv-button', text: 'Claim on WCL', onclick: () => open(p.claimUrl) }),
      h('button', { class: 'cv-button', text: 'WCL Profile', onclick: () => open(p.webUrl) }),
      h('div', { class: 'wcl-figures' },
        h('div', {}, h('small', { text: 'Best Perf. Avg' }), h('strong', { style: `color:${parseColor(p.bestAvg)}`, text: fixed1(p.bestAvg) })),
        h('div', {}, h('small', { text: 'Median Perf. Avg' }), h('strong', { text: fixed1(p.medianAvg) })),
        h('div', {}, h('small', { text: 'All-Stars' }), h('strong', { text: p.allStarsRank ? `Rank #${p.allStarsRank} (${fixed1(p.allStarsPercent)}%)` : '—' })),
        h('div', {}, h('small', { text: 'Bosses Ranked' }), h('strong', { text: `${ranked}/${p.bosses.length}` })))),
    h('section', {}, h('h3', { text: `${p.zoneName} — Boss Scorecard & 90%+ Targets` }),
      ...p.bosses.map((b, i) => {
        const gap = gapText(b);
        return h('article', { key: i, class: 'cv-card wcl-boss' }, h('h4', { text: b.encounterName }),
          h('small', { text: `${b.totalKills} kills • fastest ${b.fastestKillMs ? formatDuration(b.fastestKillMs / 1000) : '—'} • ${b.spec ?? ''}` }),
          b.rankPercent === null || b.rankPercent === undefined ? h('span', { text: 'No ranked kills yet' })
            : h('span', { class: 'cv-pill', style: `color:${parseColor(b.rankPercent)}`, text: round(b.rankPercent) }),
          h('p', { text: `Best DPS ${fixed1(b.bestDps)} • Median ${round(b.medianPercent)} • 90% Cutoff ${round(b.target90Dps)}` }),
          gap ? h('div', { class: 'wcl-gap', text: gap }) : null);
      })),
    h('section', {}, h('h3', { text: `Recent Raid Logs Featuring ${p.name}` }),
      ...p.recentReports.map((r, i) => h('div', { key: i, class: 'wcl-recent' },
        h('button', { class: 'cv-button', text: `${r.zoneName} — ${r.title}`, onclick: () => open(r.webUrl) }),
        h('button', { class: 'cv-button', text: 'Coach This Raid →', onclick: () => { s.mode = 'report'; analyze(r.webUrl, p.name); } })))));
    return body;
  }

  const c = client();
  const pill = connectionPill(s.status);
  return h('div', { class: 'wcl-tab' },
    h('header', { class: 'wcl-head' }, h('h2', { text: 'External Warcraft Logs Import' }),
      h('p', { text: `Import external Warcraft Logs v2 reports & character profiles for ${c?.name ?? ''}` }),
      h('span', { class: connected ? 'cv-pill cv-ok' : 'cv-pill', title: pill.title, text: pill.text }),
      connected ? h('div', { class: 'cv-tabs' },
        h('button', { class: s.mode === 'report' ? 'cv-tab active' : 'cv-tab', text: 'Report Coach', onclick: () => { s.mode = 'report'; draw(); } }),
        h('button', { class: s.mode === 'character' ? 'cv-tab active' : 'cv-tab', text: 'Character Scorecard', onclick: () => { s.mode = 'character'; draw(); } })) : null,
      h('button', { class: 'cv-button', text: '(?) Setup & Guide', onclick: () => openHelp(connected ? 'coaching' : 'api') })),
    ...(connected ? (s.mode === 'report' ? reportMode() : characterMode()) : [setupCard()]),
    s.help !== null ? helpDialog() : null);
}

// The tab drawn on its own into `host`: `update(ctx)` draws it again, `openGuide()` shows the
// help on its "api" section.
export function mountWclTab(host, firstCtx) {
  let ctx = firstCtx;
  let guide = 0;
  const draw = () => render(h(WclTab, { ctx, guide }), host);
  host.replaceChildren();
  draw();
  return {
    update(next) {
      ctx = next;
      draw();
    },
    openGuide() {
      guide += 1;
      draw();
    },
    unmount: () => render(null, host),
  };
}

// The parses view's second kind: its pill label and component. The view shows the kind when
// `viewOptions.tab` is "wclSetup" and then asks for the guide when `viewOptions.guide` is set.
export const WCL_KIND = { id: 'wcl', label: 'External WCL Import', View: WclTab };
