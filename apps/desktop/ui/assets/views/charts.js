// Small SVG charts: a line chart of one or more timelines and a scatter plot. Labels go in
// through textContent only.
import { timelinePoints } from './parses-logic.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

export function svg(tag, attributes = {}, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === 'text') node.textContent = value;
    else node.setAttribute(name, String(value));
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

// Timelines over a common time axis: `series` = [{ values, color, label }].
export function lineChart({ series, bucketSec = 5, width = 640, height = 160, unit = '' }) {
  const left = 46;
  const plotW = width - left - 8;
  const plotH = height - 22;
  const peak = Math.max(1, ...series.flatMap((s) => (s.values ?? []).map((v) => Number(v) || 0)));
  const buckets = Math.max(1, ...series.map((s) => (s.values ?? []).length));
  const root = svg('svg', { class: 'cv-chart', viewBox: `0 0 ${width} ${height}`, role: 'img' });
  for (const frac of [0, 0.5, 1]) {
    const y = 4 + plotH * (1 - frac);
    root.append(svg('line', { x1: left, x2: width - 8, y1: y, y2: y, class: 'cv-chart-grid' }));
    root.append(svg('text', { x: left - 4, y: y + 4, 'text-anchor': 'end', class: 'cv-chart-label', text: `${Math.round(peak * frac).toLocaleString('en-US')}${unit}` }));
  }
  const seconds = (buckets - 1) * bucketSec;
  root.append(svg('text', { x: width - 8, y: height - 4, 'text-anchor': 'end', class: 'cv-chart-label', text: `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}` }));
  for (const s of series) {
    const { points } = timelinePoints(s.values, plotW, plotH, { count: buckets, peak });
    const g = svg('g', { transform: `translate(${left} 4)` });
    g.append(svg('polyline', { points, fill: 'none', stroke: s.color, 'stroke-width': 1.6 }, svg('title', { text: s.label })));
    root.append(g);
  }
  return root;
}

// Dots at points already placed on a width × height map.
export function scatter({ dots, width = 480, height = 320 }) {
  const root = svg('svg', { class: 'cv-chart cv-replay-map', viewBox: `0 0 ${width} ${height}`, role: 'img' });
  root.append(svg('rect', { x: 0, y: 0, width, height, class: 'cv-replay-ground' }));
  for (const dot of dots) {
    root.append(svg('circle', { cx: dot.x, cy: dot.y, r: dot.r ?? 4, fill: dot.color, class: dot.className }, svg('title', { text: dot.label })));
  }
  return root;
}
