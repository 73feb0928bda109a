// Stand-in for a screen that has not been built yet: its title and nothing else.
import { VIEW_TITLES } from './registry.js';

export function placeholder(id) {
  return {
    mount(container) {
      const section = document.createElement('section');
      section.className = 'cv-view cv-placeholder';
      section.dataset.view = id;
      const title = document.createElement('h1');
      title.textContent = VIEW_TITLES[id] ?? id;
      const text = document.createElement('p');
      text.className = 'cv-muted';
      text.textContent = 'This screen is on its way.';
      section.append(title, text);
      container.replaceChildren(section);
      return { update() {}, unmount() {} };
    },
  };
}
