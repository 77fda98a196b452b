// The masker's algorithm written with V8's regular expressions: one whitespace-tolerant pattern
// per surface (non-Unicode, global), all occurrences ranked longest first, then earliest, then
// replacements before protections, then the smaller replacement text; taken greedily when they
// overlap nothing taken before. Reads <dir>/input.json, writes <dir>/peer.txt, prints the median ms.
'use strict';
const fs = require('fs');
const dir = process.argv[2];
const input = JSON.parse(fs.readFileSync(dir + '/input.json', 'utf8'));
const RUNS = 7;

const SPACE = new Set([0x9, 0xa, 0xb, 0xc, 0xd, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
  0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff]);
const SEP = '[\\t-\\r \\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF]*';

function regexFor(surface) {
  const parts = [];
  for (const ch of surface) {  // code points; a lone surrogate is one of its own
    if (SPACE.has(ch.codePointAt(0))) continue;
    parts.push(ch.replace(/[\\^$.*+?()[\]{}|\/-]/g, '\\$&'));
  }
  return parts.length ? new RegExp(parts.join(SEP), 'g') : null;
}

function ranges(surface, text) {
  const re = regexFor(surface);
  const out = [];
  if (!re) return out;
  let m;
  while ((m = re.exec(text)) !== null) {
    out.push(m.index, m.index + m[0].length);
    if (m[0].length === 0) re.lastIndex++;
  }
  return out;
}

function replaceAll(text, protectedSurfaces, replacements) {
  const found = new Map();
  const rangesOf = (s) => {
    let r = found.get(s);
    if (!r) { r = ranges(s, text); found.set(s, r); }
    return r;
  };
  const cands = [];
  for (const { needle, repl } of replacements) {
    if (!needle) continue;
    const r = rangesOf(needle);
    for (let i = 0; i < r.length; i += 2) cands.push({ start: r[i], end: r[i + 1], repl });
  }
  for (const s of protectedSurfaces) {
    if (!s) continue;
    const r = rangesOf(s);
    for (let i = 0; i < r.length; i += 2) cands.push({ start: r[i], end: r[i + 1], repl: null });
  }
  cands.sort((a, b) => {
    const la = a.end - a.start, lb = b.end - b.start;
    if (la !== lb) return lb - la;
    if (a.start !== b.start) return a.start - b.start;
    if ((a.repl !== null) !== (b.repl !== null)) return a.repl !== null ? -1 : 1;
    if (a.repl === null) return 0;
    return a.repl < b.repl ? -1 : a.repl > b.repl ? 1 : 0;  // UTF-16 code-unit order
  });
  const claimed = new Uint8Array(text.length);
  const taken = [];
  for (const c of cands) {
    let free = true;
    for (let i = c.start; i < c.end; i++) if (claimed[i]) { free = false; break; }
    if (!free) continue;
    claimed.fill(1, c.start, c.end);
    taken.push(c);
  }
  taken.sort((a, b) => a.start - b.start);
  const parts = [];
  let at = 0;
  for (const c of taken) {
    parts.push(text.slice(at, c.start), c.repl !== null ? c.repl : text.slice(c.start, c.end));
    at = c.end;
  }
  parts.push(text.slice(at));
  return parts.join('');
}

function mask(text, groups) {
  const replacements = [];
  const protectedSurfaces = [];
  for (const g of groups) if (g.decision === 'mask') for (const s of g.surfaces) replacements.push({ needle: s, repl: g.token });
  for (const g of groups) if (g.decision !== 'mask') protectedSurfaces.push(...g.surfaces);
  return replaceAll(text, protectedSurfaces, replacements);
}

const times = [];
let result = '';
for (let i = 0; i < RUNS; i++) {
  const t0 = process.hrtime.bigint();
  result = mask(input.text, input.groups);
  times.push(Number(process.hrtime.bigint() - t0) / 1e6);
}
times.sort((a, b) => a - b);
fs.writeFileSync(dir + '/peer.txt', result, 'utf8');
console.log(times[Math.floor(times.length / 2)].toFixed(2));
