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
import { h } from '../../kit/dom-kit.js';

export function mount(container, ctx) {
  let current = ctx;
  const actions = createPickerActions({ shell: ctx.shell, api: ctx.api });
  let open = false;

  const dot = h('span', { class: 'cv-flavor-dot' });
  const name = h('span', { class: 'cv-picker-name' });
  const chevron = h('span', { class: 'cv-picker-chevron', text: '▾' });
  const button = h('button', { class: 'cv-picker-button' });
  button.type = 'button';
  button.id = 'cv-picker-button';
  button.append(dot, name, chevron);
  const launch = h('button', { class: 'cv-picker-launch', text: '▶' });
  launch.type = 'button';
  launch.id = 'cv-picker-launch';

  const rows = h('div', { class: 'cv-picker-rows' });
  const footer = h('div', { class: 'cv-picker-footer' });
  const header = h('div', { class: 'cv-picker-header' });
  header.append(h('span', { class: 'cv-picker-title', text: PICKER_TITLE }), h('span', { class: 'cv-picker-hint', text: PICKER_HINT }));
  const dropdown = h('div', { class: 'cv-picker-dropdown' });
  dropdown.id = 'cv-picker-dropdown';
  dropdown.hidden = true;
  dropdown.append(header, rows, footer);

  container.classList.add('cv-picker-host');
  container.replaceChildren(button, launch, dropdown);

  const setOpen = (value) => {
    open = value;
    if (!open) actions.drag.cancel();
    draw();
  };
  button.addEventListener('click', () => setOpen(!open));
  launch.addEventListener('click', () => actions.launch());

  // A press outside the open dropdown (and outside the picker) closes it; so does Escape.
  const onOutside = (event) => {
    if (open && !container.contains(event.target)) setOpen(false);
  };
  const onEscape = () => open && setOpen(false);
  document.addEventListener('mousedown', onOutside, true);
  document.addEventListener('cv-close-dropdowns', onEscape);

  // Drag reorder: a primary press on a row (not on its star) arms it; the document
  // follows the pointer until release.
  const rowUnder = (event) => {
    const hit = document.elementFromPoint(event.clientX, event.clientY);
    const row = hit && hit.closest ? hit.closest('.cv-picker-row') : null;
    return row && rows.contains(row) ? row.dataset.clientId : undefined;
  };
  const onMove = (event) => {
    const before = [actions.drag.draggingId, actions.drag.overId];
    actions.drag.move(event.clientY, rowUnder(event));
    if (before[0] !== actions.drag.draggingId || before[1] !== actions.drag.overId) draw();
  };
  const onUp = () => {
    document.removeEventListener('mousemove', onMove, true);
    document.removeEventListener('mouseup', onUp, true);
    actions.release().then(() => draw());
  };
  rows.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const row = event.target.closest('.cv-picker-row');
    if (!row || event.target.closest('button')) return;
    event.preventDefault(); // no text selection while dragging
    actions.drag.press(row.dataset.clientId, event.clientY);
    document.addEventListener('mousemove', onMove, true);
    document.addEventListener('mouseup', onUp, true);
  });
  rows.addEventListener('click', (event) => {
    const star = event.target.closest('.cv-picker-star');
    const row = event.target.closest('.cv-picker-row');
    if (!row) return;
    if (star) {
      actions.toggleFavorite(row.dataset.clientId);
      return;
    }
    if (actions.select(row.dataset.clientId)) setOpen(false);
  });

  function drawRows(state) {
    const list = state.clients ?? [];
    if (!list.length) {
      rows.replaceChildren(h('p', { class: 'cv-picker-empty', text: NO_INSTALLS }));
      return;
    }
    const marks = {
      selectedId: state.selectedClientId,
      favoriteId: state.settings?.favoriteClientId ?? null,
      draggingId: actions.drag.draggingId,
      overId: actions.drag.overId,
    };
    rows.replaceChildren(
      ...list.map((client) => {
        const model = rowModel(client, marks);
        const row = h('div', { class: 'cv-picker-row' });
        row.dataset.clientId = model.id;
        row.title = model.tooltip;
        row.classList.toggle('cv-selected', model.selected);
        row.classList.toggle('cv-dragging', model.dragging);
        row.classList.toggle('cv-drop-target', model.dropTarget);
        const star = h('button', { class: `cv-picker-star${model.favorite ? ' cv-favorite' : ''}`, text: model.favorite ? '★' : '☆' });
        star.type = 'button';
        star.title = model.starTooltip;
        row.append(h('span', { class: `cv-flavor-dot cv-flavor-${model.flavor}` }), h('span', { class: 'cv-picker-row-name', text: model.name }), star);
        return row;
      }),
    );
  }

  function drawFooter(state, client) {
    footer.replaceChildren(
      ...footerActions(client, (state.clients ?? []).length).map((action) => {
        const item = h('button', { class: 'cv-picker-action', text: action.label });
        item.type = 'button';
        item.dataset.action = action.id;
        item.addEventListener('click', () => {
          setOpen(false);
          if (action.id === 'clone') actions.clone();
          else if (action.id === 'add') actions.addFolder();
          else if (action.id === 'rescan') actions.rescan();
        });
        return item;
      }),
    );
  }

  function draw() {
    const { state, shell } = current;
    const client = shell.selectedClient();
    const model = buttonModel(client);
    name.textContent = model.text;
    name.classList.toggle('cv-muted', model.muted);
    button.title = model.tooltip;
    dot.hidden = !model.flavor;
    dot.className = `cv-flavor-dot cv-flavor-${model.flavor ?? 'unknown'}`;
    launch.hidden = !client;
    launch.title = launchTooltip(client);
    button.setAttribute('aria-expanded', String(open));
    dropdown.hidden = !open;
    if (open) {
      // Fixed under the picker, so the sidebar's scrolling does not clip it.
      const box = container.getBoundingClientRect();
      dropdown.style.top = `${Math.round(box.bottom + 4)}px`;
      dropdown.style.left = `${Math.round(box.left)}px`;
      dropdown.style.width = `${Math.round(Math.max(box.width, 290))}px`;
      drawRows(state);
      drawFooter(state, client);
    }
  }

  draw();
  return {
    update(next) {
      current = next ?? current;
      draw();
    },
    unmount() {
      document.removeEventListener('mousedown', onOutside, true);
      document.removeEventListener('cv-close-dropdowns', onEscape);
      document.removeEventListener('mousemove', onMove, true);
      document.removeEventListener('mouseup', onUp, true);
    },
  };
}
