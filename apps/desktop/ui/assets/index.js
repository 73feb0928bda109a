// The boot module: the page's first script. It mounts a downloaded interface bundle when the
// program has one active, else the interface carried inside the program. A bundle that
// fails to load or mount is cleared and the built-in interface mounts instead, so the
// window always ends up with an interface.

export const ROLLBACK_MESSAGE = 'OTA UI mount failed, rolling back to bundled UI:';
export const BOOT_FAILED_MESSAGE = 'Corvanthe could not start its interface:';
// The version of a bundle that failed to mount, so that the shell does not install that
// same bundle again by itself (which would reload into the same failure, over and over).
export const FAILED_BUNDLE_KEY = 'cv:otaMountFailed';

// A program without bundle support answers this way; that is "no bundle", not a failure.
function isMissingCommand(error, command) {
  return String(error) === `Command ${command} not found`;
}

async function mountBundle(env, root, attempt) {
  let bundle;
  try {
    bundle = await env.invoke('get_active_ota_ui', {});
  } catch (error) {
    if (isMissingCommand(error, 'get_active_ota_ui')) return false;
    throw error;
  }
  if (!bundle || !bundle.js) return false;
  attempt.version = bundle.version;

  if (bundle.css) {
    // Every style sheet link: `rel` is a list of words in any letter case.
    for (const link of env.document.querySelectorAll('link[rel~="stylesheet" i]')) link.remove();
    const style = env.document.createElement('style');
    style.textContent = bundle.css;
    style.dataset.cvOta = bundle.version;
    env.document.head.appendChild(style);
  }

  const url = env.URL.createObjectURL(new env.Blob([bundle.js], { type: 'text/javascript' }));
  try {
    await env.importModule(url);
    const mount = env.window.__CORVANTHE_MOUNT__;
    if (typeof mount === 'function') {
      await mount(root);
      return true;
    }
    return false;
  } finally {
    env.URL.revokeObjectURL(url);
  }
}

// `env` carries everything the boot touches, so that it runs outside a browser too:
// { window, document, console, URL, Blob, invoke, importModule, loadBuiltIn }.
export async function boot(env) {
  const root = env.document.getElementById('app');
  const attempt = {};
  try {
    if (await mountBundle(env, root, attempt)) return 'bundle';
  } catch (error) {
    env.console.error(ROLLBACK_MESSAGE, error);
    try {
      if (attempt.version) env.storage?.setItem(FAILED_BUNDLE_KEY, attempt.version);
    } catch {
      // storage is a courtesy
    }
    try {
      await env.invoke('clear_ota_ui', {});
    } catch {
      // nothing more to clear
    }
  }
  const mountCorvanthe = await env.loadBuiltIn();
  await mountCorvanthe(root);
  return 'built-in';
}

export const BUILT_IN_STYLE = '/assets/app-entry.css';

async function loadBuiltInShell(document) {
  if (!document.querySelector(`link[rel="stylesheet"][href="${BUILT_IN_STYLE}"]`)) {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = BUILT_IN_STYLE;
    document.head.appendChild(link);
  }
  const shell = await import('./app-entry.js');
  return shell.mountCorvanthe;
}

function browserEnv(win) {
  return {
    window: win,
    document: win.document,
    console: win.console,
    URL: win.URL,
    Blob: win.Blob,
    invoke: (command, args) => {
      const api = win.__CORVANTHE__;
      return api ? api.invoke(command, args) : Promise.reject(new Error('The desktop bridge is not registered.'));
    },
    importModule: (url) => import(url),
    get storage() {
      try {
        return win.localStorage;
      } catch {
        return null;
      }
    },
    loadBuiltIn: () => loadBuiltInShell(win.document),
  };
}

if (typeof window !== 'undefined' && typeof document !== 'undefined' && document.getElementById('app')) {
  boot(browserEnv(window)).catch((error) => console.error(BOOT_FAILED_MESSAGE, error));
}
