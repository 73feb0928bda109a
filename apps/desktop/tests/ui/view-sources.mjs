// The screens' sources, read by the tests that hold rules over all of them.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const VIEWS = fileURLToPath(new URL('../../ui/assets/views/', import.meta.url));

// Every .js file below `dir`.
export function sources(dir = VIEWS) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...sources(path));
    else if (name.endsWith('.js')) out.push(path);
  }
  return out;
}
