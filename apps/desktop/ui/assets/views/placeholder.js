// Stand-in for a screen that has not been built yet: its title and nothing else.
import { h, mountView } from '../kit/h.js';
import { VIEW_TITLES } from './registry.js';

export function placeholder(id) {
  return {
    mount: mountView(() =>
      h(
        'section',
        { class: 'cv-view cv-placeholder', 'data-view': id },
        h('h1', { text: VIEW_TITLES[id] ?? id }),
        h('p', { class: 'cv-muted', text: 'This screen is on its way.' }),
      ),
    ),
  };
}
