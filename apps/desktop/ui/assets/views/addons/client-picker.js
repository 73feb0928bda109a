// The client picker at the top of the sidebar: the button with the selected client (or
// "No WoW Client"), its launch button, and the dropdown with every client, their stars,
// drag reorder and the footer actions. The rules live in client-list.js.
import {
  NO_INSTALLS,
  PICKER_HINT,
  PICKER_TITLE,
  buttonModel,
  createPickerActions,
  footerActions,
  launchTooltip,
  rowModel,
} from './client-list.js';
import { pressable } from '../../kit/focus.js';
import { Fragment, h, mountView, useEffect, useListener, useRecord, useRedraw, useRef } from '../../kit/h.js';

function ClientPicker({ ctx }) {
  const redraw = useRedraw();
  const { state, shell } = ctx;
  const local = useRecord(() => ({ open: false, actions: createPickerActions({ shell: ctx.shell, api: ctx.api }), moving: null }));
  const { actions } = local;
  const button = useRef(null);
  const rows = useRef(null);

  const setOpen = (value) => {
    local.open = value;
    if (!value) actions.drag.cancel();
    redraw();
  };

  // A press outside the open dropdown (and outside the picker) closes it; so does Escape.
  const host = () => button.current?.parentNode ?? null;
  useEffect(() => {
    const outside = (event) => {
      if (local.open && host() && !host().contains(event.target)) setOpen(false);
    };
    document.addEventListener('mousedown', outside, true);
    return () => document.removeEventListener('mousedown', outside, true);
  }, []);
  useListener(typeof document === 'undefined' ? null : document, 'cv-close-dropdowns', () => local.open && setOpen(false));

  // Drag reorder: a primary press on a row (not on its star) arms it; the document
  // follows the pointer until release.
  const rowUnder = (event) => {
    const hit = document.elementFromPoint(event.clientX, event.clientY);
    const row = hit && hit.closest ? hit.closest('.cv-picker-row') : null;
    return row && rows.current?.contains(row) ? row.dataset.clientId : undefined;
  };
  const stopFollowing = () => {
    if (!local.moving) return;
    document.removeEventListener('mousemove', local.moving.move, true);
    document.removeEventListener('mouseup', local.moving.up, true);
    local.moving = null;
  };
  useEffect(() => stopFollowing, []);
  const onPress = (event) => {
    if (event.button !== 0) return;
    const row = event.target.closest('.cv-picker-row');
    if (!row || event.target.closest('button')) return;
    event.preventDefault(); // no text selection while dragging
    actions.drag.press(row.dataset.clientId, event.clientY);
    stopFollowing();
    const move = (e) => {
      const before = [actions.drag.draggingId, actions.drag.overId];
      actions.drag.move(e.clientY, rowUnder(e));
      if (before[0] !== actions.drag.draggingId || before[1] !== actions.drag.overId) redraw();
    };
    const up = () => {
      stopFollowing();
      actions.release().then(() => redraw());
    };
    local.moving = { move, up };
    document.addEventListener('mousemove', move, true);
    document.addEventListener('mouseup', up, true);
  };

  const client = shell.selectedClient();
  const model = buttonModel(client);
  let dropdown = h('div', { class: 'cv-picker-dropdown', id: 'cv-picker-dropdown', hidden: true });
  if (local.open) {
    // Fixed under the picker, so the sidebar's scrolling does not clip it.
    const box = host()?.getBoundingClientRect() ?? { bottom: 0, left: 0, width: 0 };
    const list = state.clients ?? [];
    const marks = {
      selectedId: state.selectedClientId,
      favoriteId: state.settings?.favoriteClientId ?? null,
      draggingId: actions.drag.draggingId,
      overId: actions.drag.overId,
    };
    dropdown = h(
      'div',
      {
        class: 'cv-picker-dropdown',
        id: 'cv-picker-dropdown',
        style: `top: ${Math.round(box.bottom + 4)}px; left: ${Math.round(box.left)}px; width: ${Math.round(Math.max(box.width, 290))}px`,
      },
      h('div', { class: 'cv-picker-header' }, h('span', { class: 'cv-picker-title', text: PICKER_TITLE }), h('span', { class: 'cv-picker-hint', text: PICKER_HINT })),
      h(
        'div',
        { class: 'cv-picker-rows', ref: rows, onmousedown: onPress },
        list.length
          ? list.map((c) => {
              const row = rowModel(c, marks);
              return h(
                'div',
                {
                  key: row.id,
                  class: `cv-picker-row${row.selected ? ' cv-selected' : ''}${row.dragging ? ' cv-dragging' : ''}${row.dropTarget ? ' cv-drop-target' : ''}`,
                  'data-client-id': row.id,
                  title: row.tooltip,
                  ...pressable(() => {
                    if (actions.select(row.id)) setOpen(false);
                  }, { role: 'option' }),
                  'aria-selected': row.selected ? 'true' : 'false',
                },
                h('span', { class: `cv-flavor-dot cv-flavor-${row.flavor}` }),
                h('span', { class: 'cv-picker-row-name', text: row.name }),
                h('button', {
                  type: 'button',
                  class: `cv-picker-star${row.favorite ? ' cv-favorite' : ''}`,
                  text: row.favorite ? '★' : '☆',
                  title: row.starTooltip,
                  onclick: (event) => {
                    event.stopPropagation();
                    actions.toggleFavorite(row.id);
                  },
                }),
              );
            })
          : h('p', { class: 'cv-picker-empty', text: NO_INSTALLS }),
      ),
      h(
        'div',
        { class: 'cv-picker-footer' },
        ...footerActions(client, (state.clients ?? []).length).map((action) =>
          h('button', {
            key: action.id,
            type: 'button',
            class: 'cv-picker-action',
            'data-action': action.id,
            text: action.label,
            onclick: () => {
              setOpen(false);
              if (action.id === 'clone') actions.clone();
              else if (action.id === 'add') actions.addFolder();
              else if (action.id === 'rescan') actions.rescan();
            },
          }),
        ),
      ),
    );
  }

  return h(
    Fragment,
    null,
    h(
      'button',
      {
        type: 'button',
        class: 'cv-picker-button',
        id: 'cv-picker-button',
        ref: button,
        title: model.tooltip,
        'aria-expanded': String(local.open),
        onclick: () => setOpen(!local.open),
      },
      h('span', { class: `cv-flavor-dot cv-flavor-${model.flavor ?? 'unknown'}`, hidden: !model.flavor }),
      h('span', { class: `cv-picker-name${model.muted ? ' cv-muted' : ''}`, text: model.text }),
      h('span', { class: 'cv-picker-chevron', text: '▾' }),
    ),
    h('button', {
      type: 'button',
      class: 'cv-picker-launch',
      id: 'cv-picker-launch',
      text: '▶',
      hidden: !client,
      title: launchTooltip(client),
      onclick: () => actions.launch(),
    }),
    dropdown,
  );
}

const draw = mountView(ClientPicker);

export function mount(container, ctx) {
  container.classList.add('cv-picker-host');
  return draw(container, ctx);
}
