// The note a share-code dialog shows inside itself before it uses a code of a later format
// version or of another game edition: its sentences, "Cancel" and a button that goes on.
// `ask(notes)` answers whether the user goes on (`waiting` meanwhile); a newer question, an
// edit of the code (`dismiss`) or the dialog closing answers no.
import { h, useEffect, useLayoutEffect, useRef, useState } from '../../kit/h.js';

export function useShareNote(goLabel) {
  const [notes, setNotes] = useState(null);
  const pending = useRef(null);
  const go = useRef(null);
  // The question takes the keyboard's focus as it is drawn (not after the next paint, when a
  // key pressed meanwhile would reach the button that asked, busy by then).
  useLayoutEffect(() => {
    if (notes) go.current?.focus();
  }, [notes]);
  const answer = (go) => {
    const resolve = pending.current;
    pending.current = null;
    setNotes(null);
    resolve?.(go);
  };
  useEffect(() => () => {
    pending.current?.(false);
    pending.current = null;
  }, []);
  const ask = (lines) =>
    new Promise((resolve) => {
      pending.current?.(false);
      pending.current = resolve;
      setNotes(lines);
    });
  const note = notes
    ? h(
        'div',
        { class: 'cv-share-note', role: 'alert' },
        ...notes.map((line, i) => h('p', { key: i, class: 'cv-note', text: line })),
        h(
          'div',
          { class: 'cv-row-end cv-share-note-actions' },
          h('button', { type: 'button', class: 'cv-button', 'data-action': 'note-cancel', text: 'Cancel', onclick: () => answer(false) }),
          h('button', { type: 'button', class: 'cv-button cv-primary', 'data-action': 'note-go', ref: go, text: goLabel, onclick: () => answer(true) }),
        ),
      )
    : null;
  const dismiss = () => pending.current && answer(false);
  // The code's text box: an edit answers a waiting note no.
  const onInput = (setText) => (event) => {
    dismiss();
    setText(event.currentTarget.value);
  };
  return { note, ask, waiting: Boolean(notes), dismiss, onInput };
}
