// The Battle.net sign-in flow of the account dialog and the profile banner, without DOM:
// starting a sign-in (the browser opens the authorize link), polling every 1.5 s, the
// error line, cancelling (✕, backdrop, "Cancel") versus dismissing (Escape: the loopback
// listener keeps waiting and a later sign-in still arrives through the auth event).

export const POLL_INTERVAL_MS = 1500;
export const TIMED_OUT_TEXT = 'Battle.net sign-in timed out. Please try again.';

// `api`: the bridge's desktopApi; `humanize`: the error wording; `openExternal(url)`;
// `onSignedIn(status)`: the shell's signed-in step; `onChange()`: redraw; `timers`: an
// object with setInterval and clearInterval (the global ones by default).
export function createSignInFlow({ api, humanize = (e) => String(e?.message ?? e ?? ''), openExternal, onSignedIn, onChange = () => {}, timers = globalThis }) {
  const state = { pendingSignIn: null, signInStarting: false, authError: null };
  let timer = null;
  let generation = 0;
  let polling = false;

  const changed = () => onChange(state);
  const stopTimer = () => {
    if (timer !== null) timers.clearInterval(timer);
    timer = null;
    polling = false;
  };
  // Every change of the pending sign-in ends the polls of the one before.
  function setPending(next) {
    generation += 1;
    stopTimer();
    state.pendingSignIn = next;
    if (next) startPolling();
  }

  function startPolling() {
    const mine = generation;
    timer = timers.setInterval(async () => {
      if (polling || mine !== generation || !state.pendingSignIn) return;
      polling = true;
      let result;
      try {
        result = await api.pollBnetOAuthLogin(state.pendingSignIn.pollToken);
      } catch (error) {
        if (mine !== generation) return;
        polling = false;
        setPending(null);
        state.authError = humanize(error);
        changed();
        return;
      }
      if (mine !== generation) return;
      polling = false;
      const status = result?.status;
      if (status === 'complete' && result.auth) {
        setPending(null);
        changed();
        onSignedIn?.(result.auth);
      } else if (status === 'expired' || status === 'error') {
        setPending(null);
        state.authError = result.error || TIMED_OUT_TEXT;
        changed();
      }
    }, POLL_INTERVAL_MS);
  }

  async function start() {
    if (state.signInStarting) return;
    state.signInStarting = true;
    state.authError = null;
    changed();
    try {
      const started = await api.startBnetOAuthLogin();
      setPending({ pollToken: started.pollToken, authorizeUrl: started.authorizeUrl, callbackUrl: started.callbackUrl });
      try {
        await openExternal?.(started.authorizeUrl);
      } catch {
        // "Re-open Login Page" is there for this
      }
    } catch (error) {
      state.authError = humanize(error);
    } finally {
      state.signInStarting = false;
      changed();
    }
  }

  // ✕, the backdrop and "Cancel" while waiting: the system side stops listening too.
  function cancel() {
    const pending = state.pendingSignIn;
    setPending(null);
    if (pending) Promise.resolve().then(() => api.cancelBnetOAuthLogin()).catch(() => {});
    changed();
  }

  // Escape: forget the sign-in here only.
  function dismiss() {
    setPending(null);
    changed();
  }

  function reopen() {
    if (state.pendingSignIn) Promise.resolve(openExternal?.(state.pendingSignIn.authorizeUrl)).catch(() => {});
  }

  // A failure of another account step (signing out) for the dialog's error line.
  function fail(text) {
    state.authError = text;
    changed();
  }

  function clearError() {
    state.authError = null;
    changed();
  }

  // The sign-in finished some other way (the auth event).
  function signedIn() {
    setPending(null);
    changed();
  }

  return { state, start, cancel, dismiss, reopen, fail, clearError, signedIn, stop: () => setPending(null) };
}

// What opening the dialog does: start at once when signed out with nothing under way,
// otherwise refresh the status.
export function openAction(auth, flowState) {
  if (!auth?.loggedIn && !flowState.pendingSignIn && !flowState.signInStarting) return 'start';
  return 'refresh';
}

// The dialog's step: "signed-in", "waiting" or "idle".
export function dialogStep(auth, flowState) {
  if (auth?.loggedIn) return 'signed-in';
  if (flowState.pendingSignIn) return 'waiting';
  return 'idle';
}

export function profileBannerShown({ auth, hasBnetProfileScope, profileBannerDismissed }) {
  return Boolean(auth?.loggedIn) && hasBnetProfileScope === false && !profileBannerDismissed;
}

export const signedOutText = 'Signed out of Battle.net account';
