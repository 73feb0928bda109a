// Stand-in for a screen that has not been built yet: its title and nothing else.
import { h } from '../kit/dom-kit.js';
import { VIEW_TITLES } from './registry.js';

export function placeholder(id) {
  return {
    mount(container) {
      container.replaceChildren(
        h(
          'section',
          { class: 'cv-view cv-placeholder', 'data-view': id },
          h('h1', { text: VIEW_TITLES[id] ?? id }),
          h('p', { class: 'cv-muted', text: 'This screen is on its way.' }),
        ),
      );
      return { update() {}, unmount() {} };
    },
  };
}
