// Small pieces the screens share outside their rendered trees: copying to the clipboard, the
// line icons' paths and the pictures that failed to load.
import { el } from './el.js';

const COPY_FAILED = 'Could not copy to the clipboard.';

export async function copyText(text) {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // the fallback below
  }
  const area = el('textarea', { class: 'cv-offscreen', readonly: true });
  area.value = text;
  document.body.append(area);
  area.select();
  const ok = document.execCommand('copy');
  area.remove();
  if (!ok) throw new Error(COPY_FAILED);
}

// Copies a text a command is still making (`pending`, a promise of it). Call it within the
// click, before any await: the clipboard is asked at once with a promised ClipboardItem, as
// the click's permission is gone once the answer is back. A failed `pending` is the error.
export async function copyPendingText(pending) {
  const text = Promise.resolve(pending).then((value) => String(value ?? ''));
  if (globalThis.ClipboardItem && navigator.clipboard?.write) {
    let writing;
    try {
      writing = navigator.clipboard.write([new ClipboardItem({ 'text/plain': text.then((t) => new Blob([t], { type: 'text/plain' })) })]);
    } catch (error) {
      writing = Promise.reject(error);
    }
    try {
      await writing;
      return;
    } catch {
      await text; // a failed command is the error to show
      // A refused write (WebKit's NotAllowedError) is told in the screens' words.
      throw new Error(COPY_FAILED);
    }
  }
  await copyText(await text);
}

// Line icons (drawn by `Icon` in parts.js), 24 x 24, stroked in the text colour.
export const ICON_PATHS = {
  pin: ['M9 3h6', 'M10 3l-1 7-3 3h12l-3-3-1-7', 'M12 13v8'],
  lock: ['M6 11h12v9H6z', 'M8.5 11V8a3.5 3.5 0 0 1 7 0v3'],
  trash: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13', 'M10 11v6', 'M14 11v6'],
  undo: ['M9 14L4 9l5-5', 'M4 9h10a6 6 0 0 1 0 12h-3'],
  refresh: ['M20 11a8 8 0 1 0-2.3 5.7', 'M20 4v7h-7'],
  folder: ['M3 6h6l2 2h10v11H3z'],
  restore: ['M3 12a9 9 0 1 0 3-6.7', 'M3 4v5h5'],
  cloud: ['M7 18h10a4 4 0 0 0 .5-7.97A6 6 0 0 0 6.1 9.2 4.5 4.5 0 0 0 7 18z'],
  download: ['M12 4v11', 'M7 10l5 5 5-5', 'M5 20h14'],
};

// Pictures that failed once: the screens redraw their rows and cards often, and a failed
// picture shows its initials at once instead of an empty frame while it fails again.
export const failedPictures = new Set();
