// The client picker of the sidebar (stand-in: the selected client's name, with the launch
// button; the dropdown lands with the client list screen).
export function mount(container, ctx) {
  const name = document.createElement('span');
  name.className = 'cv-picker-name';
  const launch = document.createElement('button');
  launch.type = 'button';
  launch.className = 'cv-picker-launch';
  launch.textContent = '▶';
  launch.addEventListener('click', () => ctx.shell.launchSelected());
  container.replaceChildren(name, launch);
  const update = ({ state, shell }) => {
    const client = shell.selectedClient();
    name.textContent = client ? client.name : 'No WoW Client';
    name.title = client ? `${client.name} — ${client.path}` : 'Select a WoW client';
    name.classList.toggle('cv-muted', !client);
    launch.hidden = !client;
    launch.title = client ? `Launch ${client.name} via Battle.net` : '';
    void state;
  };
  update(ctx);
  return { update, unmount() {} };
}
