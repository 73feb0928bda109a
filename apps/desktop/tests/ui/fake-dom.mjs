// A small document for the interface tests that draw the real frame under node: elements,
// text nodes, events, and a log of every change made to the page (each property set, each
// child list or attribute change, each class actually added or removed). A browser treats
// each of those as a change of the page that it lays out and paints again.

export function fakeDocument() {
  const changes = [];
  const listeners = new Map();
  const describe = (node) => node._tag + (node._attrs.get('id') ? `#${node._attrs.get('id')}` : '') +
    (node._className ? `.${node._className.split(' ')[0]}` : '');
  const logged = (node, what) => changes.push(`${describe(node)} ${what}`);

  // What elements and text nodes share: their place among their parent's children, as the
  // rendering library walks and moves them.
  const siblingOf = (node, step) => {
    const list = node.parentNode?._children;
    return list ? list[list.indexOf(node) + step] ?? null : null;
  };

  class Text {
    constructor(text) {
      this.nodeType = 3;
      this._data = String(text);
      this.parentNode = null;
    }
    get data() {
      return this._data;
    }
    set data(value) {
      this._data = String(value);
      if (this.parentNode) logged(this.parentNode, 'text');
    }
    get textContent() {
      return this._data;
    }
    get ownerDocument() {
      return doc;
    }
    get nextSibling() {
      return siblingOf(this, 1);
    }
    get previousSibling() {
      return siblingOf(this, -1);
    }
    remove() {
      const parent = this.parentNode;
      if (!parent) return;
      parent._children.splice(parent._children.indexOf(this), 1);
      this.parentNode = null;
      logged(parent, 'children');
    }
  }

  class Element {
    constructor(tag) {
      this._tag = tag;
      this._children = [];
      this._attrs = new Map();
      this._className = '';
      this._listeners = new Map();
      this._props = {};
      this.parentNode = null;
      this.nodeType = 1;
      this.dataset = {};
      this.style = {
        setProperty(name, value) {
          this[name] = value;
        },
        removeProperty(name) {
          delete this[name];
        },
      };
      this.namespaceURI = 'http://www.w3.org/1999/xhtml';
    }
    get tagName() {
      return this._tag.toUpperCase();
    }
    get localName() {
      return this._tag;
    }
    get ownerDocument() {
      return doc;
    }
    get attributes() {
      return [...this._attrs].map(([name, value]) => ({ name, value }));
    }
    get firstChild() {
      return this._children[0] ?? null;
    }
    get lastChild() {
      return this._children[this._children.length - 1] ?? null;
    }
    get nextSibling() {
      return siblingOf(this, 1);
    }
    get previousSibling() {
      return siblingOf(this, -1);
    }
    get children() {
      return this._children.filter((c) => c.nodeType === 1);
    }
    get childNodes() {
      return [...this._children];
    }
    get isConnected() {
      for (let node = this; node; node = node.parentNode) if (node === doc.body) return true;
      return false;
    }
    get className() {
      return this._className;
    }
    set className(value) {
      this._className = String(value);
      logged(this, 'class');
    }
    get classList() {
      const words = () => this._className.split(/\s+/).filter(Boolean);
      const set = (list, what) => {
        this._className = list.join(' ');
        logged(this, what);
      };
      return {
        contains: (word) => words().includes(word),
        add: (...add) => {
          const next = [...words(), ...add.filter((w) => !words().includes(w))];
          if (next.length !== words().length) set(next, `class +${add.join(' ')}`);
        },
        remove: (...gone) => {
          const next = words().filter((w) => !gone.includes(w));
          if (next.length !== words().length) set(next, `class -${gone.join(' ')}`);
        },
        toggle: (word, force) => {
          const has = words().includes(word);
          const want = force === undefined ? !has : Boolean(force);
          if (want && !has) set([...words(), word], `class +${word}`);
          if (!want && has) set(words().filter((w) => w !== word), `class -${word}`);
          return want;
        },
      };
    }
    get textContent() {
      return this._children.map((c) => c.textContent).join('');
    }
    set textContent(value) {
      this._adopt([new Text(value ?? '')]);
      logged(this, 'text');
    }
    get id() {
      return this._attrs.get('id') ?? '';
    }
    set id(value) {
      this.setAttribute('id', value);
    }
    setAttribute(name, value) {
      if (name === 'class') {
        this.className = value;
        return;
      }
      this._attrs.set(name, String(value));
      logged(this, `@${name}`);
    }
    getAttribute(name) {
      if (name === 'class') return this._className || null;
      return this._attrs.has(name) ? this._attrs.get(name) : null;
    }
    hasAttribute(name) {
      return name === 'class' ? Boolean(this._className) : this._attrs.has(name);
    }
    removeAttribute(name) {
      if (name === 'class') {
        if (this._className) this.className = '';
        return;
      }
      if (this._attrs.delete(name)) logged(this, `-@${name}`);
    }
    _adopt(nodes) {
      for (const old of this._children) old.parentNode = null;
      this._children = [];
      for (const node of nodes) this._put(node);
    }
    _put(node) {
      const child = typeof node === 'object' && node ? node : new Text(node);
      if (child.parentNode) child.parentNode._children.splice(child.parentNode._children.indexOf(child), 1);
      child.parentNode = this;
      this._children.push(child);
    }
    append(...nodes) {
      for (const node of nodes) this._put(node);
      logged(this, 'children');
    }
    appendChild(node) {
      this.append(node);
      return node;
    }
    insertBefore(node, before) {
      if (!before) return this.appendChild(node);
      if (node.parentNode) node.parentNode._children.splice(node.parentNode._children.indexOf(node), 1);
      node.parentNode = this;
      this._children.splice(this._children.indexOf(before), 0, node);
      logged(this, 'children');
      return node;
    }
    removeChild(node) {
      node.remove();
      return node;
    }
    replaceChildren(...nodes) {
      this._adopt(nodes);
      logged(this, 'children');
    }
    remove() {
      if (!this.parentNode) return;
      const parent = this.parentNode;
      parent._children.splice(parent._children.indexOf(this), 1);
      this.parentNode = null;
      logged(parent, 'children');
    }
    contains(node) {
      for (let n = node; n; n = n.parentNode) if (n === this) return true;
      return false;
    }
    addEventListener(type, fn) {
      if (!this._listeners.has(type)) this._listeners.set(type, new Set());
      this._listeners.get(type).add(fn);
    }
    removeEventListener(type, fn) {
      this._listeners.get(type)?.delete(fn);
    }
    // As in a browser: the listener runs with the element as `this`, and an event made
    // without a target gets this element as its target and current target.
    dispatchEvent(event) {
      if (!event.target) event.target = this;
      event.currentTarget = this;
      for (const fn of this._listeners.get(event.type) ?? []) fn.call(this, event);
      return true;
    }
    querySelector() {
      return null;
    }
    // Only a selector of one attribute ("[data-x]") is answered; any other finds nothing.
    querySelectorAll(selector) {
      const name = /^\[([\w-]+)\]$/.exec(String(selector))?.[1];
      if (!name) return [];
      const found = [];
      const walk = (node) => {
        for (const child of node.children) {
          if (child.hasAttribute(name)) found.push(child);
          walk(child);
        }
      };
      walk(this);
      return found;
    }
    // The focus, as a browser keeps it: the document's active element, and a focusin event
    // on the document when it moves to an element of the page.
    focus() {
      if (!this.isConnected || doc.activeElement === this) return;
      doc.activeElement = this;
      doc.dispatchEvent({ type: 'focusin', target: this });
    }
    blur() {
      if (doc.activeElement === this) doc.activeElement = doc.body;
    }
    scrollIntoView() {}
    getBoundingClientRect() {
      return { left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0 };
    }
  }

  // Any other property (hidden, disabled, type, title, value...) is logged when it is set.
  const OWN = new Set(['parentNode', 'nodeType', 'dataset', 'style', 'namespaceURI']);
  // Form fields start with the value (and a box its checked state) a browser gives them, which
  // the rendering library compares a controlled field against.
  const formField = (element) => {
    if (['input', 'textarea', 'select'].includes(element._tag)) element.value = '';
    if (element._tag === 'input') element.checked = false;
    return element;
  };
  const make = (tag) =>
    new Proxy(formField(new Element(tag)), {
      set(target, name, value, receiver) {
        const descriptor = Object.getOwnPropertyDescriptor(Element.prototype, name);
        if (descriptor?.set) {
          descriptor.set.call(receiver, value);
          return true;
        }
        target[name] = value;
        if (typeof name === 'string' && !name.startsWith('_') && !OWN.has(name)) logged(target, name);
        return true;
      },
    });

  const doc = {
    createElement: make,
    createElementNS: (namespace, tag) => {
      const node = make(tag);
      if (namespace) node.namespaceURI = namespace;
      return node;
    },
    createTextNode: (text) => new Text(text),
    addEventListener: (type, fn) => {
      if (!listeners.has(type)) listeners.set(type, new Set());
      listeners.get(type).add(fn);
    },
    removeEventListener: (type, fn) => listeners.get(type)?.delete(fn),
    dispatchEvent: (event) => {
      for (const fn of listeners.get(event.type) ?? []) fn(event);
      return true;
    },
    elementFromPoint: () => null,
    querySelectorAll: (selector) => doc.body.querySelectorAll(selector),
    execCommand: () => false,
    // Elements of the document's body (a screen drawn into a detached host is not found).
    getElementById: (id) => {
      const find = (node) => {
        for (const child of node._children ?? []) {
          if (child._attrs?.get('id') === id) return child;
          const found = find(child);
          if (found) return found;
        }
        return null;
      };
      return find(doc.body);
    },
  };
  doc.body = make('body');
  doc.head = make('head');
  doc.activeElement = doc.body;
  changes.length = 0;
  return { document: doc, changes };
}

// The first node at or below `node`, depth first in document order, for which `want` holds;
// null when none does.
export function find(node, want) {
  if (want(node)) return node;
  for (const child of node._children ?? []) {
    const hit = find(child, want);
    if (hit) return hit;
  }
  return null;
}

// A window around `document` for renderShell: its own listeners, no platform words.
export function fakeWindow(document) {
  const listeners = new Map();
  return {
    document,
    navigator: { platform: 'Linux x86_64', userAgent: 'node' },
    CustomEvent: class {
      constructor(type, init = {}) {
        this.type = type;
        this.detail = init.detail;
      }
    },
    addEventListener: (type, fn) => {
      if (!listeners.has(type)) listeners.set(type, new Set());
      listeners.get(type).add(fn);
    },
    removeEventListener: (type, fn) => listeners.get(type)?.delete(fn),
  };
}
