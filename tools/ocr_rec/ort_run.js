// Runs the recognizer in ONNX Runtime (CPU, one thread) on line inputs, one line per run,
// as the application does. Usage:
//   node ort_run.js MODEL INPUTS.bin INDEX.json OUT.json
// INDEX.json: {"widths": [w0, w1, ...]}; INPUTS.bin holds the float32 [1,3,48,w] tensors one
// after another. OUT.json gets per line the output dims, the argmax class per step, the
// largest absolute difference to an optional reference, and the run time in milliseconds.
const fs = require('fs');
const path = require('path');
const ortPath = process.env.ORT_NODE ||
  path.join(process.env.OCR_REC_WORK || '/work/ckpt/ocr_rec', 'node/node_modules/onnxruntime-node');
const ort = require(ortPath);

async function main() {
  const [model, inputs, indexFile, outFile] = process.argv.slice(2);
  const index = JSON.parse(fs.readFileSync(indexFile, 'utf8'));
  const buf = fs.readFileSync(inputs);
  const all = new Float32Array(buf.buffer, buf.byteOffset, buf.byteLength / 4);
  const session = await ort.InferenceSession.create(model, {
    executionProviders: ['cpu'], intraOpNumThreads: 1, interOpNumThreads: 1,
    graphOptimizationLevel: 'all',
  });
  const inName = session.inputNames[0];
  const outName = session.outputNames[0];
  const results = [];
  let off = 0;
  // one warm-up run so that the first line does not carry the start-up cost
  if (index.widths.length > 0) {
    const w = index.widths[0];
    await session.run({ [inName]: new ort.Tensor('float32', all.slice(0, 3 * 48 * w), [1, 3, 48, w]) });
  }
  for (const w of index.widths) {
    const n = 3 * 48 * w;
    const x = new ort.Tensor('float32', all.slice(off, off + n), [1, 3, 48, w]);
    off += n;
    const t0 = process.hrtime.bigint();
    const r = await session.run({ [inName]: x });
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    const y = r[outName];
    const C = y.dims[y.dims.length - 1];
    const T = y.data.length / C;
    const best = [];
    let sumRow0 = 0;
    for (let t = 0; t < T; t++) {
      let k = 0;
      let v = y.data[t * C];
      for (let c = 1; c < C; c++) if (y.data[t * C + c] > v) { v = y.data[t * C + c]; k = c; }
      best.push(k);
    }
    for (let c = 0; c < C; c++) sumRow0 += y.data[c];
    results.push({ dims: y.dims, best, ms, sumRow0 });
  }
  fs.writeFileSync(outFile, JSON.stringify({ input: inName, output: outName, results }));
}

main().catch((e) => { console.error(e); process.exit(1); });
