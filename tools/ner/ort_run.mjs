// Runs an ONNX model under ONNX Runtime (CPU provider, default options) over windows stored by
// the Python side: <dir>/ids.bin and <dir>/mask.bin (int32, N x 256). Writes <dir>/logits.bin
// (float32, N x 256 x L) and prints one JSON line with the timing of a single-threaded session.
// usage: node ort_run.mjs MODEL DIR [TIMING_RUNS]
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";

const require = createRequire(import.meta.url);
const modDir = process.env.ORT_NODE_DIR || "/work/ckpt/ner/node/node_modules";
const ort = require(path.join(modDir, "onnxruntime-node"));

const [model, dir, timingArg] = process.argv.slice(2);
const SEQ = 256;
// a small file's Buffer can be a view into a larger shared pool: copy exactly its own bytes
const int32s = (file) => {
  const b = fs.readFileSync(path.join(dir, file));
  return new Int32Array(b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength));
};
const ids = int32s("ids.bin");
const mask = int32s("mask.bin");
const n = ids.length / SEQ;

const session = await ort.InferenceSession.create(model, { executionProviders: ["cpu"] });
let out = null;
let L = 0;
for (let i = 0; i < n; i++) {
  const feeds = {
    input_ids: new ort.Tensor("int32", ids.slice(i * SEQ, (i + 1) * SEQ), [1, SEQ]),
    attention_mask: new ort.Tensor("int32", mask.slice(i * SEQ, (i + 1) * SEQ), [1, SEQ]),
  };
  const res = await session.run(feeds);
  if (!res.logits) throw new Error("no logits output");
  const d = res.logits.dims;
  if (d.length !== 3 || d[0] !== 1 || d[1] !== SEQ) throw new Error("bad logits shape " + d);
  if (!out) { L = d[2]; out = new Float32Array(n * SEQ * L); }
  out.set(res.logits.data, i * SEQ * L);
}
fs.writeFileSync(path.join(dir, "logits.bin"), Buffer.from(out.buffer));

const runs = Number(timingArg || 0);
let msPerWindow = null;
if (runs > 0) {
  const one = await ort.InferenceSession.create(model, { executionProviders: ["cpu"], intraOpNumThreads: 1, interOpNumThreads: 1 });
  const feeds = {
    input_ids: new ort.Tensor("int32", ids.slice(0, SEQ), [1, SEQ]),
    attention_mask: new ort.Tensor("int32", new Int32Array(SEQ).fill(1), [1, SEQ]),
  };
  for (let i = 0; i < 5; i++) await one.run(feeds);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    await one.run(feeds);
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  times.sort((a, b) => a - b);
  msPerWindow = { median: times[Math.floor(runs / 2)], min: times[0], p90: times[Math.floor(runs * 0.9)] };
}
console.log(JSON.stringify({ windows: n, labels: L, msPerWindowOneThread: msPerWindow }));
