// The account dialog (stand-in until the sign-in screen lands).
export function mount(container, ctx) {
  const box = document.createElement('div');
  box.className = 'cv-dialog';
  box.setAttribute('role', 'dialog');
  const title = document.createElement('h2');
  title.textContent = 'Battle.net Account';
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = 'Close';
  close.addEventListener('click', () => ctx.shell.closeAccount());
  box.append(title, close);
  container.replaceChildren(box);
  return { update() {}, unmount() {} };
}
