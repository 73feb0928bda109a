#pragma once
// The script the shell injects into its own pages before any page script runs: the command
// and event bridge (`__CORVANTHE_IPC__`) and the public API with the desktop operations
// (`__CORVANTHE__`). Calls travel as JSON text to the "corvanthe" message handler; each
// answer comes back as JSON text {ok, value} or {ok: false, error}.
#include <string_view>

namespace corvanthe::shell {

inline constexpr std::string_view kMessageHandler = "corvanthe";

inline constexpr std::string_view kIpcScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.corvanthe;
  if (!channel || window.__CORVANTHE_IPC__) return;

  const post = async (message) => {
    const reply = JSON.parse(await channel.postMessage(JSON.stringify(message)));
    if (reply.ok) return reply.value;
    throw reply.error;
  };

  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };

  const invoke = (cmd, args) => {
    if (typeof cmd !== 'string') return Promise.reject('A command name must be text.');
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      return post({ cmd, bytes: toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) });
    }
    return post({ cmd, args: args === undefined ? {} : args });
  };

  const plugin = (name, op, args) => post({ plugin: name, op, args: args === undefined ? {} : args });

  const listeners = new Map();
  let nextId = 1;
  const listen = async (event, handler) => {
    if (typeof handler !== 'function') throw 'A listener must be a function.';
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const forEvent = listeners.get(event);
      if (forEvent) forEvent.delete(id);
    };
  };

  const dispatch = (event, payload) => {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const handler of [...forEvent.values()]) {
      try {
        const result = handler(payload);
        if (result && typeof result.catch === 'function') result.catch((error) => console.error(error));
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(window, '__CORVANTHE_IPC__', { value: Object.freeze({ invoke, listen, dispatch }) });
  Object.defineProperty(window, '__CORVANTHE__', { value: Object.freeze({ invoke, listen, plugin }) });
})();
)JS";

}  // namespace corvanthe::shell
