// The codex view (stand-in until the screen lands).
import { placeholder } from './placeholder.js';

export const { mount } = placeholder('codex');
