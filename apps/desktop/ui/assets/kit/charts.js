// Small SVG charts: a line chart of one or more timelines and a scatter plot. Labels go in
// through textContent only.
import { timelinePoints } from '../views/parses/parses-logic.js';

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

// Price candles [{ open, high, low, close }] as bodies and wicks, green when the close is
// not below the open.
export function candleChart({ candles, width = 280, height = 120 }) {
  const root = svg('svg', { class: 'cv-chart cv-candles', viewBox: `0 0 ${width} ${height}`, role: 'img' });
  const list = Array.isArray(candles) ? candles : [];
  if (!list.length) return root;
  const high = Math.max(...list.map((c) => Number(c.high) || 0));
  const low = Math.min(...list.map((c) => Number(c.low) || 0));
  const span = Math.max(1, high - low);
  const y = (v) => 4 + (height - 8) * (1 - (Number(v) - low) / span);
  const step = width / list.length;
  list.forEach((c, i) => {
    const x = step * i + step / 2;
    const up = Number(c.close) >= Number(c.open);
    const color = up ? '#7fbf7f' : '#e0675b';
    const top = y(Math.max(c.open, c.close));
    root.append(svg('line', { x1: x, x2: x, y1: y(c.high), y2: y(c.low), stroke: color, 'stroke-width': 1 }));
    root.append(svg('rect', { x: x - Math.max(1, step * 0.3), y: top, width: Math.max(2, step * 0.6), height: Math.max(1, y(Math.min(c.open, c.close)) - top), fill: color },
      svg('title', { text: String(c.label ?? '') })));
  });
  return root;
}

// A small line of values above 0; nothing with fewer than two.
export function sparkline(values, { width = 90, height = 24 } = {}) {
  const points = (Array.isArray(values) ? values : []).map(Number).filter((v) => v > 0);
  if (points.length < 2) return null;
  const peak = Math.max(...points);
  const floor = Math.min(...points);
  const span = Math.max(1, peak - floor);
  const text = points.map((v, i) => `${((i / (points.length - 1)) * width).toFixed(1)},${(2 + (height - 4) * (1 - (v - floor) / span)).toFixed(1)}`).join(' ');
  const rising = points.at(-1) >= points[0];
  return svg('svg', { class: 'cv-sparkline', viewBox: `0 0 ${width} ${height}`, width, height },
    svg('polyline', { points: text, fill: 'none', stroke: rising ? '#7fbf7f' : '#e0675b', 'stroke-width': 1.5 }));
}

// A daily price chart from the geometry of `candleGeometry` (market-logic.js): price axis on
// the left (`format` turns a value into its label), a wick and a body per day, the first and
// last day under the plot.
export function priceCandleChart({ geometry, width = 640, height = 240, format = String }) {
  const root = svg('svg', { class: 'cv-chart cv-price-chart', viewBox: `0 0 ${width} ${height}`, role: 'img' });
  const { bars, ticks, plot } = geometry;
  for (const tick of ticks) {
    root.append(svg('line', { x1: plot.left, x2: plot.left + plot.width, y1: tick.y, y2: tick.y, class: 'cv-chart-grid' }));
    root.append(svg('text', { x: plot.left - 6, y: tick.y + 4, 'text-anchor': 'end', class: 'cv-chart-label', text: format(tick.value) }));
  }
  for (const bar of bars) {
    const g = svg('g', { class: `cv-candle ${bar.rising ? 'cv-candle-up' : 'cv-candle-down'}` },
      svg('title', { text: `${bar.day}: open ${format(bar.open)}, high ${format(bar.high)}, low ${format(bar.low)}, close ${format(bar.close)}` }));
    g.append(svg('line', { x1: bar.x, x2: bar.x, y1: bar.wick.y1, y2: bar.wick.y2, stroke: bar.color, 'stroke-width': 1 }));
    g.append(svg('rect', { x: bar.body.x, y: bar.body.y, width: bar.body.width, height: bar.body.height, fill: bar.color }));
    root.append(g);
  }
  if (bars.length) {
    const base = plot.top + plot.height + 15;
    root.append(svg('text', { x: plot.left, y: base, class: 'cv-chart-label', text: bars[0].day }));
    if (bars.length > 1) root.append(svg('text', { x: plot.left + plot.width, y: base, 'text-anchor': 'end', class: 'cv-chart-label', text: bars.at(-1).day }));
  }
  return root;
}
