// The settings screen without its DOM: the save queue, the typing debounce, the check and
// the flush of the four text fields (a refused text is told, never saved), the follow-ups
// of a save, the removal of custom folders, the companion install, the application update
// check and the two-step uninstall.
//
// Every save writes the shell's whole copy of the settings, with the changed keys laid
// over it; the shell's copy is the screen's "latest record".

export const TYPING_DEBOUNCE_MS = 450;
export const SAVED_SHOWN_MS = 1800;

// The four text fields and the record keys they edit.
export const TEXT_FIELDS = ['curseforgeApiKey', 'marketServerUrl', 'wclClientId', 'wclClientSecret'];

export const SAVE_STATUS_TEXT = { idle: 'Changes save automatically', saving: 'Saving…', saved: 'Saved' };

export const NO_KEY_LABEL = 'Using open addon sources (GitHub, WoWInterface, TukUI)';

export function curseforgeLabel(keyStatus) {
  return keyStatus?.configured ? `Connected (${keyStatus.source})` : NO_KEY_LABEL;
}

// A text field's saved value: trimmed, null when nothing is left.
export function fieldValue(text) {
  const trimmed = String(text ?? '').trim();
  return trimmed === '' ? null : trimmed;
}

const recordValue = (settings, key) => settings?.[key] ?? null;

// The core refuses to store the same addresses, with the same sentence.
export const WEB_SERVICE_ADDRESS_RULE =
  'Server URL must be an https:// address with a host, or http:// to this computer (localhost, 127.0.0.1 or [::1]).';

const isLoopbackHost = (host) =>
  host === 'localhost' || host === 'localhost.' || host === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);

// Why `text` cannot be the web service's address, or null when it can: empty means the
// built-in one; otherwise an absolute https:// URL with a host, or http:// to this computer.
export function webServiceAddressProblem(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return null;
  const scheme = /^(https?):\/\//i.exec(trimmed);
  if (!scheme) return WEB_SERVICE_ADDRESS_RULE;
  let url;
  try {
    url = new URL(trimmed);
  } catch {
    return WEB_SERVICE_ADDRESS_RULE;
  }
  if (!url.hostname) return WEB_SERVICE_ADDRESS_RULE;
  if (url.protocol === 'https:') return null;
  return url.protocol === 'http:' && isLoopbackHost(url.hostname.toLowerCase()) ? null : WEB_SERVICE_ADDRESS_RULE;
}

// Checks of the text fields that take only some texts: field key -> text -> problem or null.
const FIELD_CHECKS = { marketServerUrl: webServiceAddressProblem };

// The keys whose trimmed field text differs from the record, with the follow-ups asked for;
// a text that its field's check refuses is left out, its reason in `problems`.
export function fieldChanges(settings, texts) {
  const changes = {};
  const problems = {};
  const follow = { rescan: false, refreshKey: false, credentials: false };
  for (const key of TEXT_FIELDS) {
    const value = fieldValue(texts[key]);
    const problem = FIELD_CHECKS[key]?.(value) ?? null;
    if (problem) {
      problems[key] = problem;
      continue;
    }
    if (value === recordValue(settings, key)) continue;
    changes[key] = value;
    if (key === 'curseforgeApiKey') follow.rescan = follow.refreshKey = true;
    if (key === 'wclClientId' || key === 'wclClientSecret') follow.credentials = true;
  }
  return { changes, follow, problems, changed: Object.keys(changes).length > 0 };
}

export function companionInstalled(state) {
  return Boolean(state?.cooldowns?.companionInstalled);
}


export const UP_TO_DATE = 'Corvanthe is up to date.';
export const updateCheckFailedText = (reason) => `Could not check for Corvanthe updates: ${reason}`;

// `shell` is the shell controller, `api` the bridge's desktopApi; `onChange` redraws.
export function createSettingsModel({ shell, api, timers = globalThis, humanize = (e) => (e instanceof Error ? e.message : String(e)), onChange = () => {} }) {
  const texts = {};
  for (const key of TEXT_FIELDS) texts[key] = '';
  let typingTimer = null;
  let savedTimer = null;
  let chain = Promise.resolve();
  let seen = null; // the record values the field texts last followed
  const model = {
    texts,
    // Field key -> the sentence shown beside a field whose text was refused.
    problems: {},
    saveStatus: 'idle',
    uninstallConfirm: false,
    installing: false,
  };
  const has = (name) => typeof api?.[name] === 'function';
  const emit = () => onChange(model);
  const settings = () => shell.state.settings;

  // Field texts follow the record when one of its four keys changed and no typing waits.
  function follow() {
    const record = settings();
    if (!record) return;
    const now = TEXT_FIELDS.map((key) => recordValue(record, key));
    const changed = !seen || now.some((value, i) => value !== seen[i]);
    if (!changed || typingTimer !== null) return;
    seen = now;
    TEXT_FIELDS.forEach((key, i) => {
      const shown = now[i] ?? '';
      if (texts[key] !== shown) texts[key] = shown;
    });
  }

  function fail(error) {
    model.saveStatus = 'idle';
    shell.showStatus(humanize(error), true);
    emit();
  }

  // Saves `changes` over the latest record; resolves once this save's queued steps ran.
  function save(changes, { rescan = false, refreshKey = false, credentials = false } = {}) {
    const latest = settings();
    if (!latest) return Promise.resolve();
    shell.beginAction();
    const record = { ...latest, ...changes, backgroundCheckMinutes: 0 };
    shell.keepSettings(record);
    model.uninstallConfirm = false;
    model.saveStatus = 'saving';
    if (savedTimer !== null) timers.clearTimeout(savedTimer);
    savedTimer = null;
    follow();
    shell.emit();
    emit();
    const run = async () => {
      try {
        await api.saveConfig(record);
        const client = shell.selectedClient();
        if (credentials && client && has('saveWclCredentials')) {
          Promise.resolve()
            .then(() => api.saveWclCredentials(record.wclClientId ?? null, record.wclClientSecret ?? null, client.flavor))
            .catch(() => {});
        }
        if (refreshKey) {
          shell.state.keyStatus = await api.getApiKeyStatus();
          shell.emit();
        }
        const scanFor = shell.selectedClient();
        if (rescan && scanFor) shell.fullRescan();
        model.saveStatus = 'saved';
        savedTimer = timers.setTimeout(() => {
          savedTimer = null;
          if (model.saveStatus === 'saved') model.saveStatus = 'idle';
          emit();
        }, SAVED_SHOWN_MS);
        emit();
      } catch (error) {
        fail(error);
      }
    };
    chain = chain.then(run, run);
    return chain;
  }

  function flush() {
    if (typingTimer !== null) timers.clearTimeout(typingTimer);
    typingTimer = null;
    const record = settings();
    if (!record) return Promise.resolve();
    const { changes, follow: followUps, changed, problems } = fieldChanges(record, texts);
    model.problems = problems;
    if (!changed) {
      follow();
      emit();
      return Promise.resolve();
    }
    return save(changes, followUps);
  }

  function type(key, text) {
    texts[key] = text;
    if (typingTimer !== null) timers.clearTimeout(typingTimer);
    typingTimer = timers.setTimeout(() => {
      typingTimer = null;
      flush();
    }, TYPING_DEBOUNCE_MS);
    emit();
  }

  async function removeCustomPath(path) {
    shell.beginAction();
    try {
      const clients = await api.removeCustomPath(path);
      shell.setClients(clients ?? [], { ordered: true });
      const fresh = await api.getConfig();
      shell.keepSettings(fresh);
      follow();
      shell.emit();
    } catch (error) {
      shell.showStatus(humanize(error), true);
    }
  }

  async function installCompanion() {
    const client = shell.selectedClient();
    if (!client || model.installing) return;
    if (!has('installCompanionAddon')) return;
    model.installing = true;
    emit();
    try {
      await shell.installCompanion(client);
    } finally {
      model.installing = false;
      emit();
    }
  }

  // "Up to date" only when the check answered; a failed check says so, with its reason.
  async function checkForAppUpdate() {
    shell.beginAction();
    let offer = null;
    try {
      offer = await shell.checkAppUpdate();
    } catch (error) {
      shell.showStatus(updateCheckFailedText(humanize(error)), true);
      return;
    }
    if (!offer) shell.showStatus(UP_TO_DATE);
  }

  function askUninstall() {
    model.uninstallConfirm = true;
    emit();
  }
  function cancelUninstall() {
    model.uninstallConfirm = false;
    emit();
  }
  async function confirmUninstall() {
    shell.beginAction();
    model.uninstallConfirm = false;
    emit();
    try {
      shell.showStatus(String((await api.launchUninstaller()) ?? ''));
    } catch (error) {
      shell.showStatus(humanize(error), true);
    }
  }

  function dispose() {
    if (savedTimer !== null) timers.clearTimeout(savedTimer);
    savedTimer = null;
  }

  follow();
  return Object.assign(model, {
    save,
    flush,
    type,
    follow,
    removeCustomPath,
    installCompanion,
    checkForAppUpdate,
    askUninstall,
    cancelUninstall,
    confirmUninstall,
    dispose,
    typing: () => typingTimer !== null,
    statusText: () => SAVE_STATUS_TEXT[model.saveStatus],
  });
}
