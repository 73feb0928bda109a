// Hand-driven timers and a fake desktopApi for the interface tests: the client picker,
// the settings screen and the shell controller run on them, the sign-in flow on the timers.
import { createShell } from '../../ui/assets/shell/controller.js';

export function fakeTimers(start = 1_700_000_000_000) {
  let now = start;
  let nextId = 1;
  const pending = new Map();
  const add = (fn, ms, every) => {
    const id = nextId++;
    pending.set(id, { fn, at: now + ms, every });
    return id;
  };
  return {
    now: () => now,
    setTimeout: (fn, ms) => add(fn, ms, null),
    clearTimeout: (id) => pending.delete(id),
    setInterval: (fn, ms) => add(fn, ms, ms),
    clearInterval: (id) => pending.delete(id),
    get count() {
      return pending.size;
    },
    // Runs every timer due within `ms`, in time order.
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const [id, t] of pending) if (t.at <= end && (!due || t.at < due[1].at)) due = [id, t];
        if (!due) break;
        const [id, t] = due;
        now = t.at;
        if (t.every) t.at += t.every;
        else pending.delete(id);
        t.fn();
        await settle();
      }
      now = end;
      await settle();
    },
  };
}

export const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
};

export const client = (id, name, flavor = 'retail') => ({
  id: `/wow/${id}/Interface/AddOns`,
  name,
  flavor,
  flavorDir: id,
  path: `/wow/${id}`,
  addonsPath: `/wow/${id}/Interface/AddOns`,
  manual: false,
});

export const BASE_SETTINGS = { customPaths: [], defaultChannel: 'release', closeToTray: true, backgroundCheckMinutes: 15 };

// A desktopApi whose members answer from `handlers` (functions, possibly async) and record
// every call with its arguments.
export function fakeApi(handlers = {}) {
  const calls = [];
  const api = {};
  const defaults = {
    getConfig: () => ({ ...BASE_SETTINGS }),
    getApiKeyStatus: () => null,
    discoverClients: () => [],
    getAppVersion: () => '0.107.5',
    getMarketCatalog: () => [],
    getMachineInfo: () => null,
    scanInstalled: () => [],
    saveConfig: () => null,
  };
  for (const [name, fn] of Object.entries({ ...defaults, ...handlers })) {
    if (fn === undefined) continue;
    api[name] = async (...args) => {
      calls.push([name, ...args]);
      return fn(...args);
    };
  }
  const named = (name) => calls.filter(([n]) => n === name).map(([, ...args]) => args);
  return { api, calls, named };
}

export async function startedShell(handlers = {}) {
  const timers = fakeTimers();
  const fake = fakeApi(handlers);
  const shell = createShell({ api: fake.api, timers, now: timers.now });
  await shell.start();
  await settle();
  return { shell, timers, ...fake };
}
