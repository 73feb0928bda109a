// Texts on screen that depend on the time: ages ("3d ago") and countdowns. Each is drawn
// from the time when it is made and again by `refreshTimes`, which the shell's clock tick
// calls instead of redrawing the page; a tick with none of them on screen touches nothing,
// and one with an age shown changes that text only, and only when it reads differently.

// { node: WeakRef, render(nowMs) -> text }; a node that is gone drops out, one that is only
// off the page (a hidden tab kept for later) is skipped until it is back.
const live = new Set();

export function liveTime(node, render, nowMs = Date.now()) {
  node.textContent = render(nowMs);
  live.add({ node: new WeakRef(node), render });
  return node;
}

export function refreshTimes(nowMs = Date.now()) {
  for (const entry of live) {
    const node = entry.node.deref();
    if (!node) {
      live.delete(entry);
      continue;
    }
    if (!node.isConnected) continue;
    const text = entry.render(nowMs);
    if (node.textContent !== text) node.textContent = text;
  }
}
