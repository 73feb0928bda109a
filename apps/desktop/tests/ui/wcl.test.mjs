import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  classColor,
  connectionPill,
  errorText,
  failedStatus,
  filterPulls,
  firstExpandedPull,
  gapText,
  parseColor,
  pointsLeft,
  pullRow,
} from '../../ui/assets/views/parses/wcl-logic.js';

test('parse and class colours follow their scales', () => {
  const cases = [
    [100, '#e5cc80'], [120, '#e5cc80'], [99, '#e268a8'], [98.9, '#ff8000'], [95, '#ff8000'], [75, '#a335ee'],
    [50, '#0070ff'], [25, '#1eff00'], [24.9, '#9d9d9d'], [null, '#71717a'], [undefined, '#71717a'],
  ];
  for (const [percent, color] of cases) assert.equal(parseColor(percent), color, String(percent));
  assert.equal(classColor('Death Knight'), '#C41E3A');
  assert.equal(classColor('warlock'), '#8788EE');
  assert.equal(classColor('Tinker'), '#a5b4fc');
});

test('the pill counts the points left and names the source', () => {
  const status = { configured: true, source: 'env', limitPerHour: 3600, pointsSpentThisHour: 100.6, error: null };
  assert.equal(pointsLeft(status), 3499);
  assert.equal(pointsLeft({ ...status, pointsSpentThisHour: 5000 }), 0);
  assert.equal(pointsLeft({ ...status, limitPerHour: null }), null);
  const pill = connectionPill(status);
  assert.equal(pill.text, 'WCL Connected • 3499');
  assert.match(pill.title, /WCL_CLIENT_ID env var/);
  assert.equal(connectionPill({ ...status, limitPerHour: null }).text, 'WCL Connected');
  assert.equal(connectionPill({ ...status, error: 'rejected' }).text, 'Setup Required');
  assert.equal(connectionPill(failedStatus('boom')).text, 'Setup Required');
  assert.match(connectionPill({ ...status, source: 'settings' }).title, /saved credentials/);
});

test('pull rows, filters and the first open pull', () => {
  const wipe = {
    fightId: 1, bossName: 'Ragnaros', kill: false, bossPct: 12.345, durationSec: 95, dps: 800, raidRank: 3,
    raidDpsCount: 20, parsePercent: null, target90Dps: 1000, activePct: 89.94, missCount: 2, died: true,
    deathTimeSec: 61.6, deathAbility: 'Lava Burst', missingConsumables: ['A', 'B', 'C', 'D', 'E'],
    pullNotes: ['2 full spell/attack miss(es)', 'Died 30s before kill (~5 DPS lost)'],
  };
  const row = pullRow(wipe);
  assert.equal(row.outcome, 'Wipe (12.3%) • 1:35');
  assert.equal(row.dps, '800 (3/20)');
  assert.equal(row.parse, '—');
  assert.equal(row.targetGap, '-200');
  assert.equal(row.active, '89.9%');
  assert.equal(row.activeWarn, true);
  assert.deepEqual(row.tags, ['Died 62s • Lava Burst', 'A', 'B', 'C', '+2 more missing', '2 full spell/attack miss(es)']);
  const kill = { ...wipe, fightId: 2, kill: true, durationSec: 61, dps: 1200, missCount: 0, died: false };
  assert.equal(pullRow(kill).outcome, 'Kill • 1:01');
  assert.equal(pullRow(kill).targetGap, null);
  assert.deepEqual(filterPulls([wipe, kill], 'kills'), [kill]);
  assert.deepEqual(filterPulls([wipe, kill], 'wipes'), [wipe]);
  assert.equal(firstExpandedPull({ pulls: [wipe, kill] }), 2);
  assert.equal(firstExpandedPull({ pulls: [wipe] }), 1);
});

test('gap bar and error texts', () => {
  assert.equal(gapText({ dpsToNextTier: 800, nextTierLabel: '95%', rankPercent: 93.5 }), '+800.0 DPS needed for 95%');
  assert.equal(gapText({ dpsToNextTier: null, nextTierLabel: null, rankPercent: 99.2 }), '99%+ Top Bracket Achieved');
  assert.equal(gapText({ dpsToNextTier: null, nextTierLabel: null, rankPercent: 50 }), null);
  assert.equal(errorText('Error: Report not found'), 'Report not found');
  assert.equal(errorText(new Error('Error: x')), 'x');
  assert.equal(errorText('Not an Error: kept'), 'Not an Error: kept');
});
