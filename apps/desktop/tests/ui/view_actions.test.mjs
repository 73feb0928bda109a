// Every action the user starts begins with the shell's beginAction, which clears the toast's
// error, so that a message shown later is not hidden behind an earlier error: a scan of every
// screen's sources (action_scan.mjs) finds each place that shows a status or an error and
// follows it to the handler it belongs to.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';
import { describe, it } from 'node:test';

import { unbegunMessages } from './action_scan.mjs';
import { VIEWS, sources } from './view-sources.mjs';

const scan = (text, more = []) => unbegunMessages([{ name: 'view.js', text }, ...more]);

describe('messages shown by the screens', () => {
  it('each comes from an action that began', () => {
    const files = sources().map((path) => ({ name: relative(VIEWS, path), text: readFileSync(path, 'utf8') }));
    assert.ok(files.some((f) => f.text.includes('beginAction')) && files.length > 20, 'the screens are read');
    assert.deepEqual(unbegunMessages(files), []);
  });

  // Each case: a source and the faults the scan must find in it.
  const cases = [
    ['a handler that shows a status without beginning',
      "const rescan = async () => { const found = await api.discoverClients(); shell.showStatus(`Found ${found.length}`); };\nh('button', { onclick: rescan });",
      ['view.js:1 rescan']],
    ['a handler that begins first', "async function rescan() { shell.beginAction(); shell.showStatus('Found'); }", []],
    ['a status before the begin', "async function run() { shell.showStatus('Updating...'); shell.beginAction(); }", ['view.js:1 run']],
    ['an inline handler handed to a button',
      "function Star({ id }) {\n  return h('button', { onclick: (event) => { event.stopPropagation(); shell.showStatus('Favourite set'); } });\n}",
      ['view.js:2 onclick']],
    ['an unnamed handler handed to a helper', "function Row() {\n  return button('Copy', async () => { await copyText(x); notice('Copied'); });\n}\nfunction notice(text) { local.notice = text; }",
      ['view.js:2 (handler)']],
    ['a promise continuation inside an action that began',
      "function vote() { begin(); api.vote().then(() => toast('Voted'), (error) => toast(String(error), true)); }\nconst toast = (text, e) => shell.showStatus(text, e);\nconst begin = () => shell.beginAction();",
      []],
    ['a helper that shows, called from a handler that did not begin',
      "const toast = (text) => shell.showStatus(text);\nfunction copy() { toast('Copied'); }\nh('button', { onclick: () => copy() });",
      ['view.js:3 onclick']],
    ['a screen notice set from a timer is no fault only when marked',
      "// Not an action: the poll's note.\nfunction poll() { local.notice = 'Synced'; }\nsetInterval(poll, 1000);\nfunction quiet() { local.notice = ''; }",
      []],
    ['a function handed to one that begins runs once begun',
      "function busyRun(work) { shell.beginAction(); return work(); }\nfunction save() { return busyRun(async () => { shell.showStatus('Saved'); }); }",
      []],
    ['the member of another screen that shows',
      "function Picker({ actions }) { return h('button', { onclick: () => actions.toggleFavorite(1) }); }",
      ['view.js:1 onclick'], [{ name: 'list.js', text: "export function create() { async function toggleFavorite(id) { shell.showStatus('Set'); } return { toggleFavorite }; }" }]],
    ['strings, templates and regular expressions are no code',
      "const a = '{ shell.showStatus(1) }'; const b = `${x}{`; const c = /[{(]/.test(y);\nfunction f() { shell.beginAction(); shell.showStatus(`${a}`); }",
      []],
  ];
  for (const [name, text, faults, more] of cases) {
    it(name, () => assert.deepEqual(scan(text, more).filter((f) => f.startsWith('view.js')), faults));
  }
});
