// Small SVG charts: a line chart of one or more timelines, a scatter plot, price candles and
// sparklines, drawn as part of a screen's rendered tree. Labels are text, never markup.
import { timelinePoints } from '../views/parses/parses-logic.js';
import { h as svg } from './h.js';

// Timelines over a common time axis: `series` = [{ values, color, label }].
export function lineChart({ series, bucketSec = 5, width = 640, height = 160, unit = '' }) {
  const left = 46;
  const plotW = width - left - 8;
  const plotH = height - 22;
  const peak = Math.max(1, ...series.flatMap((s) => (s.values ?? []).map((v) => Number(v) || 0)));
  const buckets = Math.max(1, ...series.map((s) => (s.values ?? []).length));
  const parts = [];
  for (const frac of [0, 0.5, 1]) {
    const y = 4 + plotH * (1 - frac);
    parts.push(svg('line', { x1: left, x2: width - 8, y1: y, y2: y, class: 'cv-chart-grid' }));
    parts.push(svg('text', { x: left - 4, y: y + 4, 'text-anchor': 'end', class: 'cv-chart-label', text: `${Math.round(peak * frac).toLocaleString('en-US')}${unit}` }));
  }
  const seconds = (buckets - 1) * bucketSec;
  parts.push(svg('text', { x: width - 8, y: height - 4, 'text-anchor': 'end', class: 'cv-chart-label', text: `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}` }));
  for (const s of series) {
    const { points } = timelinePoints(s.values, plotW, plotH, { count: buckets, peak });
    parts.push(svg('g', { transform: `translate(${left} 4)` },
      svg('polyline', { points, fill: 'none', stroke: s.color, 'stroke-width': 1.6 }, svg('title', { text: s.label }))));
  }
  return svg('svg', { class: 'cv-chart', viewBox: `0 0 ${width} ${height}`, role: 'img' }, ...parts);
}

// Dots at points already placed on a width × height map.
export function scatter({ dots, width = 480, height = 320 }) {
  return svg('svg', { class: 'cv-chart cv-replay-map', viewBox: `0 0 ${width} ${height}`, role: 'img' },
    svg('rect', { x: 0, y: 0, width, height, class: 'cv-replay-ground' }),
    ...dots.map((dot) => svg('circle', { cx: dot.x, cy: dot.y, r: dot.r ?? 4, fill: dot.color, class: dot.className }, svg('title', { text: dot.label }))));
}

// Price candles [{ open, high, low, close }] as bodies and wicks, green when the close is
// not below the open.
export function candleChart({ candles, width = 280, height = 120 }) {
  const root = (...parts) => svg('svg', { class: 'cv-chart cv-candles', viewBox: `0 0 ${width} ${height}`, role: 'img' }, ...parts);
  const list = Array.isArray(candles) ? candles : [];
  if (!list.length) return root();
  const high = Math.max(...list.map((c) => Number(c.high) || 0));
  const low = Math.min(...list.map((c) => Number(c.low) || 0));
  const span = Math.max(1, high - low);
  const y = (v) => 4 + (height - 8) * (1 - (Number(v) - low) / span);
  const step = width / list.length;
  return root(...list.flatMap((c, i) => {
    const x = step * i + step / 2;
    const up = Number(c.close) >= Number(c.open);
    const color = up ? '#7fbf7f' : '#e0675b';
    const top = y(Math.max(c.open, c.close));
    return [
      svg('line', { x1: x, x2: x, y1: y(c.high), y2: y(c.low), stroke: color, 'stroke-width': 1 }),
      svg('rect', { x: x - Math.max(1, step * 0.3), y: top, width: Math.max(2, step * 0.6), height: Math.max(1, y(Math.min(c.open, c.close)) - top), fill: color },
        svg('title', { text: String(c.label ?? '') })),
    ];
  }));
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
  const { bars, ticks, plot } = geometry;
  const parts = [];
  for (const tick of ticks) {
    parts.push(svg('line', { x1: plot.left, x2: plot.left + plot.width, y1: tick.y, y2: tick.y, class: 'cv-chart-grid' }));
    parts.push(svg('text', { x: plot.left - 6, y: tick.y + 4, 'text-anchor': 'end', class: 'cv-chart-label', text: format(tick.value) }));
  }
  for (const bar of bars) {
    parts.push(svg('g', { class: `cv-candle ${bar.rising ? 'cv-candle-up' : 'cv-candle-down'}` },
      svg('title', { text: `${bar.day}: open ${format(bar.open)}, high ${format(bar.high)}, low ${format(bar.low)}, close ${format(bar.close)}` }),
      svg('line', { x1: bar.x, x2: bar.x, y1: bar.wick.y1, y2: bar.wick.y2, stroke: bar.color, 'stroke-width': 1 }),
      svg('rect', { x: bar.body.x, y: bar.body.y, width: bar.body.width, height: bar.body.height, fill: bar.color })));
  }
  if (bars.length) {
    const base = plot.top + plot.height + 15;
    parts.push(svg('text', { x: plot.left, y: base, class: 'cv-chart-label', text: bars[0].day }));
    if (bars.length > 1) parts.push(svg('text', { x: plot.left + plot.width, y: base, 'text-anchor': 'end', class: 'cv-chart-label', text: bars.at(-1).day }));
  }
  return svg('svg', { class: 'cv-chart cv-price-chart', viewBox: `0 0 ${width} ${height}`, role: 'img' }, ...parts);
}
