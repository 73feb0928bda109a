// A scan of the screens' sources for messages shown outside an action: every place that shows
// a status or an error (the shell's `showStatus`, a screen's own notice line, or a function of
// the screens that does either) must be reached from a function that began an action first
// (`beginAction`, or a function of the screens that calls it), so that the toast tells what the
// latest action brought instead of an earlier error.
//
// The sources are read as tokens (strings, template literals, comments and regular expressions
// skipped), functions found as `function` declarations and expressions, arrows and methods,
// and each function's own tokens are those outside the functions nested in it. A function that
// shows a message without having begun, nor sitting inside one that began before it, passes
// the duty to whoever calls it by name; a function no one calls (a handler handed to a button,
// a component) with that duty left is a fault. A function that tells what happened on its own
// (a timer's, a background read's) says so in a comment on the line above it or on its first
// line, starting "Not an action:", and is passed over.

const KEYWORDS = new Set(['if', 'for', 'while', 'switch', 'catch', 'with', 'function', 'return', 'typeof', 'await', 'new', 'delete', 'void', 'in', 'of', 'instanceof', 'else', 'do', 'case', 'throw', 'yield']);
const REGEX_AFTER = new Set(['(', ',', '=', ':', '[', '!', '&', '|', '?', '{', '}', ';', '+', '-', '*', '%', '<', '>', '~', '^', '=>', '&&', '||', '??']);

// Comments are kept aside (`tokens.comments`: { line, text }) for the marker below.
export function tokenize(text) {
  const tokens = [];
  const comments = [];
  const lineAt = (offset) => text.slice(0, offset).split('\n').length;
  const braces = [];
  let i = 0;
  const push = (type, value, start) => tokens.push({ type, value, start });
  const last = () => tokens[tokens.length - 1];
  // Scans a template literal's text from `i` (after the backtick or a `}` that closed `${`).
  const template = () => {
    while (i < text.length) {
      const c = text[i];
      if (c === '\\') i += 2;
      else if (c === '`') {
        i += 1;
        push('str', '`', i);
        return;
      } else if (c === '$' && text[i + 1] === '{') {
        push('punct', '(', i);
        braces.push('template');
        i += 2;
        return;
      } else i += 1;
    }
  };
  while (i < text.length) {
    const c = text[i];
    if (/\s/.test(c)) {
      i += 1;
    } else if (c === '/' && text[i + 1] === '/') {
      const start = i;
      while (i < text.length && text[i] !== '\n') i += 1;
      comments.push({ line: lineAt(start), text: text.slice(start, i) });
    } else if (c === '/' && text[i + 1] === '*') {
      const start = i;
      i = text.indexOf('*/', i + 2) + 2;
      if (i < 2) i = text.length;
      comments.push({ line: lineAt(i), text: text.slice(start, i) });
    } else if (c === "'" || c === '"') {
      const start = i;
      i += 1;
      while (i < text.length && text[i] !== c) i += text[i] === '\\' ? 2 : 1;
      i += 1;
      push('str', text.slice(start, i), start);
    } else if (c === '`') {
      i += 1;
      template();
    } else if (c === '/' && (!last() || (last().type === 'punct' && REGEX_AFTER.has(last().value)) || (last().type === 'id' && KEYWORDS.has(last().value)))) {
      const start = i;
      let inClass = false;
      i += 1;
      while (i < text.length && (inClass || text[i] !== '/')) {
        if (text[i] === '\\') i += 1;
        else if (text[i] === '[') inClass = true;
        else if (text[i] === ']') inClass = false;
        i += 1;
      }
      i += 1;
      while (/[a-z]/.test(text[i] ?? '')) i += 1;
      push('regex', text.slice(start, i), start);
    } else if (/[A-Za-z_$]/.test(c)) {
      const start = i;
      while (/[\w$]/.test(text[i] ?? '')) i += 1;
      push('id', text.slice(start, i), start);
    } else if (/\d/.test(c)) {
      const start = i;
      while (/[\w.]/.test(text[i] ?? '')) i += 1;
      push('num', text.slice(start, i), start);
    } else {
      const three = text.slice(i, i + 3);
      const two = text.slice(i, i + 2);
      let op = c;
      if (['===', '!==', '...', '??=', '||=', '&&=', '**='].includes(three)) op = three;
      else if (['=>', '==', '!=', '<=', '>=', '&&', '||', '??', '?.', '++', '--', '+=', '-=', '*=', '/=', '**'].includes(two)) op = two;
      if (op === '{') braces.push('code');
      if (op === '}') {
        if (braces.pop() === 'template') {
          push('punct', ')', i);
          i += 1;
          template();
          continue;
        }
      }
      push('punct', op, i);
      i += op.length;
    }
  }
  tokens.comments = comments;
  return tokens;
}

// The index of the bracket closing each opening one.
function matches(tokens) {
  const match = new Map();
  const stack = [];
  tokens.forEach((t, index) => {
    if (t.type !== 'punct') return;
    if (t.value === '(' || t.value === '[' || t.value === '{') stack.push(index);
    else if (t.value === ')' || t.value === ']' || t.value === '}') match.set(stack.pop(), index);
  });
  return match;
}

// The name a function expression is given: `NAME = …`, `NAME: …` (with `async` between).
function givenName(tokens, before) {
  let k = before;
  if (tokens[k]?.value === 'async') k -= 1;
  const op = tokens[k]?.value;
  if ((op === '=' || op === ':') && tokens[k - 1]?.type === 'id') return tokens[k - 1].value;
  return '';
}

// Callees whose function arguments carry on the work of the caller (a promise's continuation,
// a timer, a loop); a function handed to any other call (a button's, an element's) is a handler.
const CARRY_ON = new Set(['then', 'catch', 'finally', 'setTimeout', 'forEach', 'map', 'flatMap', 'filter', 'some', 'every', 'find', 'reduce', 'runParallel', 'Promise', 'resolve', 'all', 'allSettled']);

// An unnamed function handed as an argument to a call that is not a continuation: a handler.
function handlerName(tokens, match, before) {
  let k = before;
  if (tokens[k]?.value === 'async') k -= 1;
  if (tokens[k]?.value !== '(' && tokens[k]?.value !== ',') return '';
  let open = k;
  if (tokens[k].value === ',') {
    open = -1;
    for (const [o, c] of match) if (tokens[o].value === '(' && o < k && k < c && o > open) open = o;
  }
  const callee = tokens[open - 1];
  if (!callee || callee.type !== 'id' || KEYWORDS.has(callee.value) || CARRY_ON.has(callee.value)) return '';
  return { name: '(handler)', callee: callee.value, member: tokens[open - 2]?.value === '.' };
}

// A function's name, and for a handler the call it is handed to ({ callee, member }).
const named = (name) => (typeof name === 'string' ? { name } : { name: name.name, handedTo: { name: name.callee, member: name.member } });

export function functionsOf(tokens) {
  const match = matches(tokens);
  const found = [];
  tokens.forEach((t, index) => {
    if (t.type === 'id' && t.value === 'function' && tokens[index - 1]?.value !== '.') {
      let k = index + 1;
      if (tokens[k]?.value === '*') k += 1;
      let name = '';
      if (tokens[k]?.type === 'id') name = tokens[k++].value;
      else name = givenName(tokens, index - 1) || handlerName(tokens, match, index - 1);
      if (tokens[k]?.value !== '(') return;
      const open = match.get(k) + 1;
      if (tokens[open]?.value !== '{') return;
      found.push({ ...named(name), from: index, body: open, to: match.get(open), line: t.start });
    } else if (t.type === 'punct' && t.value === '=>') {
      let from = index - 1;
      if (tokens[from]?.value === ')') {
        for (const [open, close] of match) if (close === from) from = open;
      }
      const name = givenName(tokens, from - 1) || handlerName(tokens, match, from - 1);
      const next = index + 1;
      let to;
      if (tokens[next]?.value === '{') to = match.get(next);
      else {
        to = next;
        while (to < tokens.length) {
          const v = tokens[to].type === 'punct' ? tokens[to].value : '';
          if (v === ',' || v === ';' || v === ')' || v === ']' || v === '}') break;
          to = match.has(to) ? match.get(to) + 1 : to + 1;
        }
        to -= 1;
      }
      found.push({ ...named(name), from, body: next, to, line: tokens[from].start });
    } else if (t.type === 'id' && !KEYWORDS.has(t.value) && tokens[index + 1]?.value === '(' && tokens[index - 1]?.value !== '.' && tokens[index - 1]?.value !== 'function') {
      const open = match.get(index + 1) + 1;
      if (tokens[open]?.value !== '{') return;
      // `name(...) {` as a method: after `{`, `,`, `}` or `async`/`get`/`set` in an object or class.
      const prev = tokens[index - 1]?.value;
      if (!['{', ',', '}', ';', 'async', 'get', 'set', 'static'].includes(prev)) return;
      found.push({ name: t.value, from: index, body: open, to: match.get(open), line: t.start });
    }
  });
  // Each function's parent: the smallest one that holds it.
  for (const f of found) {
    f.parent = null;
    for (const g of found) {
      if (g !== f && g.from <= f.from && f.to <= g.to && (!f.parent || (f.parent.from <= g.from && g.to <= f.parent.to))) f.parent = g;
    }
  }
  return found;
}

// The innermost function holding token `index`.
function ownerOf(functions, index) {
  let owner = null;
  for (const f of functions) {
    if (f.body <= index && index <= f.to && (!owner || (owner.body <= f.body && f.to <= owner.to))) owner = f;
  }
  return owner;
}

function lineOf(text, offset) {
  return text.slice(0, offset).split('\n').length;
}

// `files`: [{ name, text }]. Answers the faults: [`FILE:LINE FUNCTION`] for each function that
// shows a message without an action begun and that nothing calls by name. A name reaches
// another file by an import, or as a member (`actions.toggle()`, `const toast = deps.toast`)
// when one file alone defines a function of that name.
export function unbegunMessages(files) {
  const parsed = files.map(({ name, text }) => {
    const tokens = tokenize(text);
    const functions = functionsOf(tokens);
    const imports = new Set();
    const aliases = new Set();
    const calls = [];
    const sites = [];
    tokens.forEach((t, index) => {
      if (t.type === 'id' && t.value === 'import' && tokens[index + 1]?.value === '{') {
        for (let k = index + 2; k < tokens.length && tokens[k].value !== '}'; k += 1) if (tokens[k].type === 'id' && tokens[k].value !== 'as') imports.add(tokens[k].value);
      }
      // `const toast = deps.toast` (or `deps().toast`): the name stands for a member.
      if (t.type === 'id' && (t.value === 'const' || t.value === 'let') && tokens[index + 2]?.value === '=') {
        const name = tokens[index + 1].value;
        let k = index + 3;
        while (k < tokens.length && tokens[k].value !== ';' && tokens[k].value !== ',' && !(tokens[k].type === 'id' && tokens[k].value === name && tokens[k - 1]?.value === '.')) k += 1;
        if (tokens[k]?.value === name && [';', ','].includes(tokens[k + 1]?.value)) aliases.add(name);
      }
      if (t.type === 'id' && tokens[index + 1]?.value === '(' && tokens[index - 1]?.value !== 'function' && !functions.some((f) => f.from === index)) {
        calls.push({ name: t.value, index, owner: ownerOf(functions, index), member: tokens[index - 1]?.value === '.' || tokens[index - 1]?.value === '?.' });
      }
      // A screen's own notice line set to a text (clearing it is no message).
      if (t.type === 'id' && t.value === 'notice' && tokens[index - 1]?.value === '.' && tokens[index + 1]?.value === '=' && !/^(''|"")$/.test(tokens[index + 2]?.value ?? '')) {
        sites.push({ index, owner: ownerOf(functions, index) });
      }
    });
    const defined = new Set(functions.map((f) => f.name).filter(Boolean));
    return { name, text, tokens, functions, calls, sites, imports, aliases, defined, showers: new Set(), beginners: new Set() };
  });
  const definers = new Map();
  for (const file of parsed) for (const name of file.defined) definers.set(name, [...(definers.get(name) ?? []), file]);
  // The files whose function a call in `file` may reach: its own, an imported one's, or for a
  // member every file that defines the name.
  const targets = (file, call) => {
    if (!call.member && file.defined.has(call.name)) return [file];
    const others = definers.get(call.name) ?? [];
    if (!call.member && file.imports.has(call.name)) return others.filter((g) => g !== file).slice(0, 1);
    if (call.member || file.aliases.has(call.name)) return others;
    return [];
  };
  // A member reached in one file alone is that file's; one that several define counts when
  // they all agree (`deps.begin` is a beginner in every screen).
  const all = (files, test) => files.length > 0 && files.every(test);
  const isBeginner = (file, call) => call.name === 'beginAction' || all(targets(file, call), (g) => g.beginners.has(call.name));
  const isShower = (file, call) => call.name === 'showStatus' || (targets(file, call).length === 1 && targets(file, call)[0].showers.has(call.name));
  const target = (file, call) => {
    const found = targets(file, call);
    return found.length === 1 ? found[0] : null;
  };

  // Functions that begin an action: the ones whose own code calls a beginner.
  for (let grew = true; grew;) {
    grew = false;
    for (const file of parsed) {
      for (const call of file.calls) {
        const name = call.owner?.name;
        if (name && !file.beginners.has(name) && isBeginner(file, call)) {
          file.beginners.add(name);
          grew = true;
        }
      }
    }
  }
  // Begun: a call of a beginner before `index` in the function or one around it, or the
  // function handed to a beginner, which runs it once it has begun (`busyRun(…, async () => …)`).
  const begunBefore = (file, fn, index) => {
    for (let f = fn; f; f = f.parent) {
      if (file.calls.some((c) => c.owner === f && c.index < index && isBeginner(file, c))) return true;
      if (f.handedTo && isBeginner(file, f.handedTo)) return true;
    }
    return false;
  };
  const namedOwner = (fn) => {
    for (let f = fn; f; f = f.parent) if (f.name) return f;
    return null;
  };
  const notAnAction = (file, fn) => {
    for (let f = fn; f; f = f.parent) {
      const line = lineOf(file.text, file.tokens[f.from].start);
      if (file.tokens.comments.some((c) => (c.line === line || c.line === line - 1) && /Not an action:/.test(c.text))) return true;
    }
    return false;
  };
  const faults = new Map();
  for (let grew = true; grew;) {
    grew = false;
    for (const file of parsed) {
      const sites = [...file.sites, ...file.calls.filter((c) => c.name !== c.owner?.name && isShower(file, c))];
      for (const site of sites) {
        if (begunBefore(file, site.owner, site.index) || notAnAction(file, site.owner)) continue;
        const named = namedOwner(site.owner);
        if (!named) {
          faults.set(`${file.name}:${lineOf(file.text, file.tokens[site.index].start)} (module code)`, true);
          continue;
        }
        named.shows = true;
        if (!file.showers.has(named.name)) {
          file.showers.add(named.name);
          grew = true;
        }
      }
    }
  }
  // A function that keeps the duty is a fault unless something calls it.
  const calledFrom = (file, f) => parsed.some((g) => g.calls.some((c) => c.name === f.name && c.owner?.name !== f.name && target(g, c) === file));
  for (const file of parsed) {
    for (const f of file.functions) {
      if (f.shows && !calledFrom(file, f)) faults.set(`${file.name}:${lineOf(file.text, f.line)} ${f.name}`, true);
    }
  }
  return [...faults.keys()];
}
