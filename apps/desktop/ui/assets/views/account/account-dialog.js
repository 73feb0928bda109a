// The account dialog: signed in (BattleTag, links, "Sign Out", "Open Web App"), signed out
// and idle, or waiting for the browser's sign-in. The sign-in flow itself lives in the shell
// (views/account/account-logic.js), so it outlives the dialog, and its errors (a failed
// sign-in, a failed sign-out) show in the dialog's error line. Server texts are set as text
// only. The shell draws the backdrop and closes the dialog on a press on it.
import { h, mountView } from '../../kit/h.js';
import { dialogStep } from './account-logic.js';

const button = (text, attributes, onclick) => h('button', { type: 'button', class: 'cv-button', ...attributes, text, onclick });

function SignedIn({ shell, state, error }) {
  const tag = state.auth?.user?.battletag || 'Account';
  const openScreen = (view) => {
    shell.closeAccount();
    shell.openView(view);
  };
  // The armory on one of its pages: its hub (the character directory) or the planner.
  const openArmory = (page) => {
    shell.closeAccount();
    shell.setArmoryRoute({ page });
    shell.openView('armory');
  };
  return [
    h('p', { class: 'cv-account-tag', id: 'cv-account-battletag', text: tag }),
    h('p', { class: 'cv-muted', text: `Connected to ${state.auth?.serverUrl ?? ''}` }),
    h('p', {
      text: `Your synced Character Armory profiles, private Cloud WTF Backups, Leveling Packs, Addon Packs, Combat Logs, and Auction House market uploads are linked to ${tag} across Desktop and Web.`,
    }),
    h(
      'div',
      { class: 'cv-account-links' },
      button('My Character Armory', { id: 'cv-account-armory' }, () => openArmory('hub')),
      button('Gear & Talent Planner', { id: 'cv-account-planner' }, () => openArmory('planner')),
      button('Cloud WTF Backups', {}, () => {
        shell.closeAccount();
        shell.openView('backups', { tab: 'snapshots' });
        shell.refreshBackups();
      }),
    ),
    error,
    h(
      'div',
      { class: 'cv-account-footer' },
      button('Sign Out', { id: 'cv-sign-out', class: 'cv-button cv-push-start' }, () => shell.signOut()),
      button('Open Web App', { id: 'cv-open-web-app' }, () => shell.openWebApp()),
      button('Done', { class: 'cv-button cv-primary' }, () => shell.closeAccount()),
    ),
  ];
}

const intro = () =>
  h(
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

function Waiting({ shell, flow, error }) {
  return [
    intro(),
    error,
    h('p', { class: 'cv-account-waiting', id: 'cv-account-waiting', text: 'Waiting for Battle.net sign-in in your browser...' }),
    h('p', {
      class: 'cv-muted',
      text: `Complete sign-in on the Corvanthe login page and it will redirect straight back to Corvanthe (${flow.pendingSignIn.callbackUrl}).`,
    }),
    h(
      'div',
      { class: 'cv-account-footer' },
      button('Re-open Login Page', { id: 'cv-reopen-login' }, () => shell.signInFlow.reopen()),
      button('Cancel', { id: 'cv-cancel-sign-in' }, () => shell.signInFlow.cancel()),
    ),
  ];
}

function Idle({ shell, flow, error }) {
  return [
    intro(),
    error,
    h(
      'div',
      { class: 'cv-account-footer' },
      button('Cancel', {}, () => shell.closeAccount()),
      button(
        flow.signInStarting ? 'Opening Login Page...' : 'Sign in with Battle.net',
        { id: 'cv-sign-in', class: 'cv-button cv-primary', disabled: flow.signInStarting },
        () => shell.signInFlow.start(),
      ),
    ),
  ];
}

const STEPS = { 'signed-in': SignedIn, waiting: Waiting, idle: Idle };

export function AccountDialog({ ctx }) {
  const { shell } = ctx;
  const state = ctx.state;
  const flow = state.signIn ?? { pendingSignIn: null, signInStarting: false, authError: null };
  const step = dialogStep(state.auth, flow);
  const error = h('div', { class: 'cv-error-banner', id: 'cv-account-error', role: 'alert', hidden: !flow.authError, text: flow.authError || null });
  return h(
    'div',
    { class: 'cv-dialog cv-account-dialog', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Blizzard Battle.net Account', id: 'cv-account-box', 'data-step': step },
    h(
      'div',
      { class: 'cv-dialog-head' },
      h('h2', { text: 'Blizzard Battle.net Account' }),
      h('button', { type: 'button', class: 'cv-icon-button cv-dialog-x', id: 'cv-account-close', title: 'Close', text: '✕', onclick: () => shell.closeAccount() }),
    ),
    h(STEPS[step], { key: step, shell, state, flow, error }),
  );
}

export const mount = mountView(AccountDialog);
