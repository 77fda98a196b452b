"""Step 3: export a checkpoint to ONNX with its vocabulary and labels, then check that ONNX Runtime
gives the same labels as PyTorch on a few hundred windows (when onnxruntime-node is installed)."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np  # noqa: E402
import onnx  # noqa: E402
import torch  # noqa: E402

import nerlib  # noqa: E402
import quantize  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_weights(text):
    return [float(x) for x in text.split(",")] if text else []


def load_checkpoint(path, smooth=None, run_vote_vocab=None, type_vote=False, threshold=0.5, lone_filter=False, split_run=0,
                    space_bridge=True, lone_min=0.0):
    """The exported network: the tagger, B- folded into I- for I-trained models, then optional
    neighbour smoothing of the label probabilities (weights centre first, e.g. "1,0.5"), then,
    when a vocabulary file is given, the katakana/alphanumeric run vote, then optionally the type
    vote over each stretch of entity characters."""
    st = torch.load(path, map_location="cpu")
    model = nerlib.build_model(st["cfg"])
    model.load_state_dict(st["model"])
    if st.get("scheme", "bio") == "io":
        model = nerlib.FoldBegin(model)
    w = parse_weights(smooth)
    if len(w) > 1:
        model = nerlib.Smooth(model, w)
    vocab = nerlib.read_vocab(run_vote_vocab) if run_vote_vocab else None
    if vocab:
        model = nerlib.RunVote(model, nerlib.run_classes(vocab))
    if type_vote:
        model = nerlib.SpanTypeVote(model, nerlib.UNK, threshold, split_run)
    if lone_filter and vocab:
        model = nerlib.LoneCharacterFilter(model, nerlib.kanji_classes(vocab), nerlib.one_kanji_names(vocab),
                                           nerlib.follower_classes(vocab),
                                           nerlib.space_classes(vocab) if space_bridge else None,
                                           lone_min if type_vote else 0.0)
    model.eval()
    return model, st


def layers_text(a):
    """The export-time layers chosen by the options `a` (of export.py or evaluate.py), in words."""
    lone = not (a.no_lone_filter or a.no_run_vote)
    return "smoothing %s, run vote %s, type vote %s, lone-character filter %s (one-kanji names from %g), space bridge %s" % (
        a.smooth or "none", "off" if a.no_run_vote else "on", "off" if a.no_type_vote else "on",
        "on" if lone else "off", a.lone_min, "on" if lone and not a.no_space_bridge else "off")


def sample_windows(work, vocab, limit):
    """Windows the detector would build over held-out texts (both test sets)."""
    d = os.path.join(work, "data")
    texts = []
    for name in ("wiki_test.json", "synth_test.json"):
        with open(os.path.join(d, name), encoding="utf-8") as f:
            texts += [x["text"] for x in json.load(f)]
    rows = []
    for i in range(0, len(texts), max(1, len(texts) // limit)):
        t = texts[i]
        ids = nerlib.encode(vocab, t)
        s, e = next(nerlib.windows_of(len(ids)))
        rows.append((nerlib.window_arrays(vocab, ids[s:e]), e - s))
        if len(rows) >= limit:
            break
    return rows


def ort_logits(model_path, ids, mask, timing_runs=0):
    """Runs ort_run.mjs; returns (logits [N,256,L], info) or (None, reason)."""
    node = shutil.which("node")
    mod = os.environ.get("ORT_NODE_DIR", "/work/ckpt/ner/node/node_modules")
    if not node or not os.path.isdir(os.path.join(mod, "onnxruntime-node")):
        return None, "onnxruntime-node not found (set ORT_NODE_DIR)"
    with tempfile.TemporaryDirectory() as tmp:
        np.asarray(ids, dtype=np.int32).tofile(os.path.join(tmp, "ids.bin"))
        np.asarray(mask, dtype=np.int32).tofile(os.path.join(tmp, "mask.bin"))
        r = subprocess.run([node, os.path.join(HERE, "ort_run.mjs"), model_path, tmp, str(timing_runs)],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("ONNX Runtime failed: " + r.stderr[-2000:])
        info = json.loads(r.stdout.strip().splitlines()[-1])
        lg = np.fromfile(os.path.join(tmp, "logits.bin"), dtype=np.float32).reshape(len(ids), nerlib.SEQ, -1)
    return lg, info


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=nerlib.WORK_DIR)
    ap.add_argument("--ckpt", default=None, help="default: <work>/ckpt/latest.pt")
    ap.add_argument("--out", default=nerlib.ASSET_DIR)
    ap.add_argument("--smooth", default="", help="neighbour weights of the probability smoothing, e.g. 1,0.5; empty for none")
    ap.add_argument("--threshold", type=float, default=0.5, help="type vote: total entity probability above which a character is an entity character")
    ap.add_argument("--no-type-vote", action="store_true", help="leave out the type vote over stretches of entity characters")
    ap.add_argument("--no-run-vote", action="store_true", help="leave out the katakana/alphanumeric run vote")
    ap.add_argument("--no-lone-filter", action="store_true", help="keep one-character spans other than one-kanji persons")
    ap.add_argument("--no-space-bridge", action="store_true", help="lone-character filter: leave a one-kanji surname, a space "
                    "and a given name as two spans")
    ap.add_argument("--split-run", type=int, default=3, help="type vote: also split a stretch where its type changes for this many characters on both sides (0: never)")
    ap.add_argument("--lone-min", type=float, default=0.0, help="lone-character filter: the entity probability a one-kanji "
                    "name needs to stay (with the type vote; 0: none)")
    ap.add_argument("--int8", action="store_true", help="8-bit weights for the tagger's matrix multiplications (quantize.py)")
    ap.add_argument("--windows", type=int, default=300)
    ap.add_argument("--timing-runs", type=int, default=200)
    ap.add_argument("--require-ort", action="store_true", help="fail when ONNX Runtime is not available")
    ap.add_argument("--smoke", action="store_true")
    a = ap.parse_args(argv)
    if a.smoke:
        a.windows, a.timing_runs = 40, 10
    torch.set_num_threads(int(os.environ.get("NER_THREADS", "1")))
    ckpt = a.ckpt or os.path.join(a.work, "ckpt", "latest.pt")
    model, st = load_checkpoint(ckpt, a.smooth, None if a.no_run_vote else os.path.join(a.work, "data", "vocab.txt"),
                                not a.no_type_vote, a.threshold, not a.no_lone_filter, a.split_run,
                                not a.no_space_bridge, a.lone_min)
    os.makedirs(a.out, exist_ok=True)
    onnx_path = os.path.join(a.out, "DevoROR.onnx")
    dummy = (torch.full((1, nerlib.SEQ), nerlib.PAD, dtype=torch.int32), torch.zeros((1, nerlib.SEQ), dtype=torch.int32))
    tmp_path = onnx_path + ".tmp"
    torch.onnx.export(model, dummy, tmp_path, input_names=["input_ids", "attention_mask"], output_names=["logits"],
                      opset_version=14, do_constant_folding=True)
    m = onnx.load(tmp_path)
    # declare the output shape in full (the smoothing ops leave it symbolic); ort_run.mjs checks
    # the real shape of every run
    dims = m.graph.output[0].type.tensor_type.shape.dim
    for dim, v in zip(dims, (1, nerlib.SEQ, len(nerlib.LABELS))):
        dim.ClearField("dim_param")
        dim.dim_value = v
    onnx.checker.check_model(m)
    if a.int8:
        print("8-bit weights: %d matrices" % quantize.quantize_matmuls(m))
    onnx.save(m, tmp_path)
    os.replace(tmp_path, onnx_path)
    shutil.copyfile(os.path.join(a.work, "data", "vocab.txt"), os.path.join(a.out, "vocab.txt"))
    with open(os.path.join(a.out, "labels.json"), "w", encoding="utf-8", newline="\n") as f:
        f.write(json.dumps(nerlib.LABELS) + "\n")
    size = os.path.getsize(onnx_path)
    print("exported step %d (%s, %s weights) to %s (%.1f MB)" % (
        st["step"], layers_text(a), "8-bit" if a.int8 else "float", onnx_path, size / 1e6))
    if size > 40 * 1024 * 1024:
        sys.exit("model file larger than 40 MB")

    vocab = nerlib.read_vocab(os.path.join(a.out, "vocab.txt"))
    rows = sample_windows(a.work, vocab, a.windows)
    ids = [r[0][0] for r in rows]
    mask = [r[0][1] for r in rows]
    with torch.no_grad():
        ref = torch.cat([model(torch.tensor(ids[i:i + 32], dtype=torch.int32), torch.tensor(mask[i:i + 32], dtype=torch.int32))
                         for i in range(0, len(ids), 32)]).numpy()
    lg, info = ort_logits(onnx_path, ids, mask, a.timing_runs)
    if lg is None:
        msg = "ONNX Runtime check skipped: " + info
        if a.require_ort:
            sys.exit(msg)
        print(msg)
        return
    same = diff = 0
    for k, (_, m_) in enumerate(rows):
        pa, pb = ref[k, 1:m_ + 1].argmax(-1), lg[k, 1:m_ + 1].argmax(-1)
        same += int((pa == pb).sum())
        diff += int((pa != pb).sum())
    maxdiff = float(np.abs(ref - lg).max())
    print("ONNX Runtime vs PyTorch on %d windows: %d of %d character labels equal, max |logit diff| %.2e" % (
        len(rows), same, same + diff, maxdiff))
    if info.get("msPerWindowOneThread"):
        t = info["msPerWindowOneThread"]
        print("ONNX Runtime, one thread: %.2f ms per window (median; min %.2f, p90 %.2f)" % (t["median"], t["min"], t["p90"]))
    # 8-bit weights move a few labels that sit close to a tie; float ones must give the same labels
    allowed = int(0.005 * (same + diff)) if a.int8 else 0
    if diff > allowed:
        sys.exit("ONNX Runtime labels differ from PyTorch (%d, at most %d allowed)" % (diff, allowed))


if __name__ == "__main__":
    main()
