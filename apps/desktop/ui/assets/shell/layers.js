// The open modal layers of the page, oldest first: the palette, the shell's account dialog
// and every dialog a view opens share this one order. A layer opened later is drawn above
// the ones before it (its backdrop's z-index follows its place) and takes the first Escape.

// The z-index of the oldest layer; each later one is drawn one above. Below the toast, which
// stays readable above every dialog (app-entry.css).
export const LAYER_BASE_Z = 20;

export function createLayerStack() {
  const layers = [];
  const restack = () => {
    layers.forEach((layer, at) => {
      if (layer.node?.style) layer.node.style.zIndex = String(LAYER_BASE_Z + at);
    });
  };
  return {
    // Puts a layer on top: `close()` closes it, `node` (optional) is the backdrop element
    // whose z-index follows the layer's place. Answers the layer's removal.
    push(close, node = null) {
      const layer = { close, node };
      layers.push(layer);
      restack();
      return () => {
        const at = layers.indexOf(layer);
        if (at < 0) return;
        layers.splice(at, 1);
        restack();
      };
    },
    // Escape: takes the newest layer off and closes it; answers whether there was one.
    closeTop() {
      const layer = layers.pop();
      if (!layer) return false;
      restack();
      layer.close();
      return true;
    },
    get size() {
      return layers.length;
    },
  };
}
