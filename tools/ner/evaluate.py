"""Step 4: score the model per type (exact span and overlap P/R/F1) on
(a) the held-out 20 % of the Wikipedia sentences and (b) the held-out business documents.
Texts are windowed, decoded and merged exactly as the application does it."""
import argparse
import collections
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np  # noqa: E402
import torch  # noqa: E402

import genre  # noqa: E402
import nerlib  # noqa: E402
from export import layers_text, load_checkpoint, ort_logits  # noqa: E402


def predict_ort(onnx_path, vocab, texts):
    """Runs every window of every text through ONNX Runtime, then decodes and merges like the app."""
    wins, ids_all = [], []
    for ti, t in enumerate(texts):
        ids = nerlib.encode(vocab, t)
        for s, e in nerlib.windows_of(len(ids)):
            arr = nerlib.window_arrays(vocab, ids[s:e])
            wins.append((ti, s, e, arr))
    lg, info = ort_logits(onnx_path, [w[3][0] for w in wins], [w[3][1] for w in wins])
    if lg is None:
        sys.exit(info)
    cands = collections.defaultdict(list)
    for k, (ti, s, e, _) in enumerate(wins):
        sc = lg[k, 1:e - s + 1].astype(np.float64)
        best = sc.argmax(-1)
        prob = 1.0 / np.exp(sc - sc.max(-1, keepdims=True)).sum(-1)
        labs = [nerlib.LABELS[b] for b in best]
        for a, b, typ in nerlib.decode_spans(labs):
            cands[ti].append((s + a, s + b, typ, float(prob[a:b].mean())))
    out = []
    for ti in range(len(texts)):
        c = sorted(cands[ti], key=lambda x: (-(x[1] - x[0]), -x[3], x[0]))
        kept = []
        for x in c:
            if all(not (x[0] < k[1] and k[0] < x[1]) for k in kept):
                kept.append(x)
        out.append(sorted((a, b, t) for a, b, t, _ in kept))
    return out


def misses(texts, golds, preds, n=12):
    """Most frequent kinds of error, with examples."""
    kinds = collections.Counter()
    ex = collections.defaultdict(list)
    for t, g, p in zip(texts, golds, preds):
        ps = set(p)
        for y in g:
            if y in ps:
                continue
            ov = [x for x in p if x[0] < y[1] and y[0] < x[1]]
            if not ov:
                k = "missed " + y[2]
                shown = t[y[0]:y[1]]
            elif any(x[2] == y[2] for x in ov):
                k = "wrong boundary " + y[2]
                shown = t[y[0]:y[1]] + " -> " + " | ".join(t[x[0]:x[1]] for x in ov)
            else:
                k = "wrong type %s->%s" % (y[2], ov[0][2])
                shown = t[y[0]:y[1]]
            kinds[k] += 1
            if len(ex[k]) < 6:
                ctx = t[max(0, y[0] - 12):y[1] + 12].replace("\n", "⏎")
                ex[k].append("%s   «%s»" % (shown, ctx))
        gs = set(g)
        for x in p:
            if x not in gs and not any(x[0] < y[1] and y[0] < x[1] for y in g):
                k = "spurious " + x[2]
                kinds[k] += 1
                if len(ex[k]) < 6:
                    ex[k].append("%s   «%s»" % (t[x[0]:x[1]], t[max(0, x[0] - 12):x[1] + 12].replace("\n", "⏎")))
    lines = []
    for k, c in kinds.most_common(n):
        lines.append("  %-24s %4d   e.g. %s" % (k, c, " / ".join(ex[k][:3])))
    return "\n".join(lines)


def samples(texts, golds, preds, n=20, seed=0):
    """n random false positives (predicted spans that are not a gold span) and n random misses
    (gold spans not predicted exactly), each with its context."""
    import random
    fps, mis = [], []
    for t, g, p in zip(texts, golds, preds):
        gs, ps = set(g), set(p)
        show = lambda x: "%s %s   «%s»" % (x[2], t[x[0]:x[1]], t[max(0, x[0] - 10):x[1] + 10].replace("\n", "⏎"))  # noqa: E731
        fps += [show(x) for x in p if x not in gs]
        mis += [show(y) for y in g if y not in ps]
    r = random.Random(seed)
    return r.sample(fps, min(n, len(fps))), r.sample(mis, min(n, len(mis)))


def one_char(texts, golds, preds):
    """Predicted one-character spans, split into those that are a gold one-character entity and the rest."""
    good, bad = 0, []
    for t, g, p in zip(texts, golds, preds):
        gs = set(g)
        for x in p:
            if x[1] - x[0] == 1:
                if x in gs:
                    good += 1
                else:
                    bad.append("%s %s «%s»" % (x[2], t[x[0]], t[max(0, x[0] - 8):x[1] + 8].replace("\n", "⏎")))
    return good, bad


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=nerlib.WORK_DIR)
    ap.add_argument("--ckpt", default=None, help="PyTorch checkpoint (default <work>/ckpt/latest.pt)")
    ap.add_argument("--onnx", default=None, help="score this ONNX model under ONNX Runtime instead")
    ap.add_argument("--vocab", default=None, help="vocabulary for --onnx (default: next to the model)")
    ap.add_argument("--smooth", default="", help="as for export.py (checkpoint scoring only)")
    ap.add_argument("--sets", default="g,a,b", help="g: held-out part of our own genre text, gdev: genre development text, a: Wikipedia test, "
                    "b: business test, dev: business development set")
    ap.add_argument("--samples", type=int, default=0, help="print this many random false positives and misses per set")
    ap.add_argument("--threshold", type=float, default=0.5, help="as export.py --threshold (checkpoint scoring only)")
    ap.add_argument("--no-type-vote", action="store_true", help="score the checkpoint without the type vote (export.py --no-type-vote)")
    ap.add_argument("--no-run-vote", action="store_true", help="score the checkpoint without the run vote (export.py --no-run-vote)")
    ap.add_argument("--no-lone-filter", action="store_true", help="score the checkpoint without the lone-character filter (export.py --no-lone-filter)")
    ap.add_argument("--lone-min", type=float, default=0.0, help="as export.py --lone-min (checkpoint scoring only)")
    ap.add_argument("--no-space-bridge", action="store_true", help="score the checkpoint without joining a one-kanji surname to its given name (export.py --no-space-bridge)")
    ap.add_argument("--split-run", type=int, default=3, help="type vote: also split a stretch where its type changes for this many characters on both sides (0: never)")
    ap.add_argument("--misses", action="store_true", help="list the most frequent errors with examples")
    ap.add_argument("--json", default=None, help="also write the scores here")
    ap.add_argument("--smoke", action="store_true")
    a = ap.parse_args(argv)
    torch.set_num_threads(int(os.environ.get("NER_THREADS", "1")))
    d = os.path.join(a.work, "data")
    sets = {}
    if "g" in a.sets.split(","):
        sets["g"] = genre.load(split="test")
    if "gdev" in a.sets.split(","):
        sets["gdev"] = genre.load(os.path.join(genre.GENRE_DIR, "dev"))
    for key, name in (("a", "wiki_test.json"), ("b", "synth_test.json"), ("dev", "synth_dev.json")):
        if key not in a.sets.split(","):
            continue
        with open(os.path.join(d, name), encoding="utf-8") as f:
            sets[key] = json.load(f)
    if a.onnx:
        vocab = nerlib.read_vocab(a.vocab or os.path.join(os.path.dirname(a.onnx), "vocab.txt"))
        run = lambda texts: predict_ort(a.onnx, vocab, texts)  # noqa: E731
        what = a.onnx
    else:
        vocab = nerlib.read_vocab(os.path.join(d, "vocab.txt"))
        model, st = load_checkpoint(a.ckpt or os.path.join(a.work, "ckpt", "latest.pt"), a.smooth,
                                    None if a.no_run_vote else os.path.join(d, "vocab.txt"), not a.no_type_vote, a.threshold,
                                    not a.no_lone_filter, a.split_run, not a.no_space_bridge, a.lone_min)
        run = lambda texts: [nerlib.detect(model, vocab, t) for t in texts]  # noqa: E731
        what = "checkpoint step %d, %s" % (st["step"], layers_text(a))
    report = {}
    titles = {"g": "(g) held-out genre text of our own", "gdev": "development genre text (tools/ner/data/dev, never trained on)", "a": "(a) Wikipedia held-out sentences", "b": "(b) held-out business documents",
              "dev": "business development documents (training name pools)"}
    for key, docs in sets.items():
        texts = [x["text"] for x in docs]
        golds = [[tuple(e) for e in x["entities"]] for x in docs]
        preds = run(texts)
        res = nerlib.score(golds, preds)
        report[key] = res
        print("%s, %d texts — %s" % (titles[key], len(texts), what))
        print(nerlib.format_score("", res))
        good, bad = one_char(texts, golds, preds)
        print(" one-character spans predicted: %d correct, %d wrong%s" % (good, len(bad), (": " + " / ".join(bad[:12])) if bad else ""))
        res["one_char_wrong"] = len(bad)
        if key in ("g", "gdev"):
            for g in sorted({x["genre"] for x in docs}):
                idx = [i for i, x in enumerate(docs) if x["genre"] == g]
                r = nerlib.score([golds[i] for i in idx], [preds[i] for i in idx])["ALL"]
                print("  %-8s gold %4d pred %4d  exact P %.3f R %.3f F1 %.3f" % (g, r["n_gold"], r["n_pred"], *r["exact"]))
        if a.misses:
            print(" most frequent errors:")
            print(misses(texts, golds, preds))
        if a.samples:
            fp, mi = samples(texts, golds, preds, a.samples)
            print(" %d random false positives:" % len(fp))
            print("\n".join("   " + x for x in fp))
            print(" %d random misses:" % len(mi))
            print("\n".join("   " + x for x in mi))
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump(report, f, ensure_ascii=False, indent=1)
    return report


if __name__ == "__main__":
    main()
