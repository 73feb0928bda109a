// The account dialog: signed in (BattleTag, links, "Sign Out", "Open Web App"), signed out
// and idle, or waiting for the browser's sign-in. The sign-in flow itself lives in the shell
// (views/account-logic.js), so it outlives the dialog. Server texts are set as text only.
import { h } from '../../kit/dom-kit.js';
import { dialogStep } from './account-logic.js';

export function mount(container, firstCtx) {
  let ctx = firstCtx;
  const shell = () => ctx.shell;
  const box = h('div', { class: 'cv-dialog cv-account-dialog', role: 'dialog', 'aria-label': 'Blizzard Battle.net Account', id: 'cv-account-box' });
  // A click on the backdrop itself closes (and cancels); clicks inside the box do not.
  const onBackdrop = (event) => {
    if (event.target === container) shell().closeAccount();
  };
  container.addEventListener('click', onBackdrop);
  container.replaceChildren(box);

  const button = (text, attrs, onclick) => h('button', { type: 'button', class: 'cv-button', ...attrs, text, onclick });
  const openScreen = (view) => {
    shell().closeAccount();
    shell().openView(view);
  };

  function draw() {
    const state = shell().state;
    const flow = state.signIn ?? { pendingSignIn: null, signInStarting: false, authError: null };
    const step = dialogStep(state.auth, flow);
    const head = h(
      'div',
      { class: 'cv-dialog-head' },
      h('h2', { text: 'Blizzard Battle.net Account' }),
      h('button', { type: 'button', class: 'cv-icon-button cv-dialog-x', id: 'cv-account-close', title: 'Close', text: '✕', onclick: () => shell().closeAccount() }),
    );
    const error = h('div', { class: 'cv-error-banner', id: 'cv-account-error', role: 'alert', hidden: !flow.authError, text: flow.authError ?? '' });

    if (step === 'signed-in') {
      const tag = state.auth?.user?.battletag || 'Account';
      box.replaceChildren(
        head,
        h('p', { class: 'cv-account-tag', id: 'cv-account-battletag', text: tag }),
        h('p', { class: 'cv-muted', text: `Connected to ${state.auth?.serverUrl ?? ''}` }),
        h('p', {
          text: `Your synced Character Armory profiles, private Cloud WTF Backups, Leveling Packs, Addon Packs, Combat Logs, and Auction House market uploads are linked to ${tag} across Desktop and Web.`,
        }),
        h(
          'div',
          { class: 'cv-account-links' },
          button('My Character Armory', {}, () => openScreen('armory')),
          button('Gear & Talent Planner', {}, () => openScreen('armory')),
          button('Cloud WTF Backups', {}, () => {
            shell().closeAccount();
            shell().openView('backups', { tab: 'snapshots' });
            shell().refreshBackups?.();
          }),
        ),
        error,
        h(
          'div',
          { class: 'cv-account-footer' },
          button('Sign Out', { id: 'cv-sign-out', class: 'cv-button cv-push-start' }, () => shell().signOut()),
          button('Open Web App', { id: 'cv-open-web-app' }, () => shell().openWebApp()),
          button('Done', { class: 'cv-button cv-primary' }, () => shell().closeAccount()),
        ),
      );
      return;
    }

    const intro = h(
      'p',
      {},
      'Sign in via the Corvanthe server page with Blizzard Battle.net to link your BattleTag across ',
      h('strong', { text: 'Leveling Packs' }),
      ', ',
      h('strong', { text: 'Addon Packs' }),
      ', ',
      h('strong', { text: 'Market Uploads' }),
      ', and ',
      h('strong', { text: 'Combat Logs' }),
      '. Your browser will return to Corvanthe automatically.',
    );
    if (step === 'waiting') {
      box.replaceChildren(
        head,
        intro,
        error,
        h('p', { class: 'cv-account-waiting', id: 'cv-account-waiting', text: 'Waiting for Battle.net sign-in in your browser...' }),
        h('p', {
          class: 'cv-muted',
          text: `Complete sign-in on the Corvanthe login page and it will redirect straight back to Corvanthe (${flow.pendingSignIn.callbackUrl}).`,
        }),
        h(
          'div',
          { class: 'cv-account-footer' },
          button('Re-open Login Page', { id: 'cv-reopen-login' }, () => shell().signInFlow.reopen()),
          button('Cancel', { id: 'cv-cancel-sign-in' }, () => shell().signInFlow.cancel()),
        ),
      );
      return;
    }
    box.replaceChildren(
      head,
      intro,
      error,
      h(
        'div',
        { class: 'cv-account-footer' },
        button('Cancel', {}, () => shell().closeAccount()),
        button(flow.signInStarting ? 'Opening Login Page...' : 'Sign in with Battle.net', {
          id: 'cv-sign-in',
          class: 'cv-button cv-primary',
          disabled: flow.signInStarting,
        }, () => shell().signInFlow.start()),
      ),
    );
  }

  draw();
  return {
    update(next) {
      ctx = next ?? ctx;
      draw();
    },
    unmount() {
      container.removeEventListener('click', onBackdrop);
    },
  };
}
