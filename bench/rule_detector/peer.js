// The rule detector's fourteen patterns with V8's regular expressions (their own dialect:
// ECMAScript, non-Unicode, global) over the same normalized texts, and the fourteen plus the
// lenient rule over the adversarial text. Reads <dir>/input.json and prints "<MB/s at 1 MB>
// <MB/s at 10 MB> <raw matches at 1 MB> <raw matches at 10 MB> <adversarial MB/s>".
'use strict';
const fs = require('fs');
const input = JSON.parse(fs.readFileSync(process.argv[2] + '/input.json', 'utf8'));
const patterns = input.patterns.map((p) => new RegExp(p, 'g'));

const withLenient = [...patterns, new RegExp(input.lenient, 'g')];

function matchAll(text, list = patterns) {
  const hits = [];
  for (const re of list) {
    re.lastIndex = 0;
    let m;
    while ((m = re.exec(text)) !== null) {
      hits.push(m.index, m.index + m[0].length);
      if (m[0].length === 0) re.lastIndex++;
    }
  }
  return hits.length / 2;
}

function rate(text, bytes, runs, list = patterns) {
  const seconds = [];
  let count = 0;
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    count = matchAll(text, list);
    seconds.push(Number(process.hrtime.bigint() - t0) / 1e9);
  }
  seconds.sort((a, b) => a - b);
  return [bytes / 1e6 / seconds[Math.floor(seconds.length / 2)], count];
}

matchAll('warm up 03-1234-5678');
const [small, smallCount] = rate(input.small, input.smallBytes, 9);
const [large, largeCount] = rate(input.large, input.largeBytes, 7);
const [adversarial] = rate(input.adversarial, input.adversarialBytes, 3, withLenient);
console.log(`${small.toFixed(2)} ${large.toFixed(2)} ${smallCount} ${largeCount} ${adversarial.toFixed(2)}`);
