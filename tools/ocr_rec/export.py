"""Writes the trained recognizer as ONNX (the base graph with the trained weights and the new
output layer, softmax kept) next to its character list, then checks it in ONNX Runtime:
widths 16 and 2400 run, T = W / 8, C = list length + 2, and ONNX Runtime agrees with PyTorch.

    python3 export.py --ckpt /work/ckpt/ocr_rec/run/last.pt --out ../../assets/ocr
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import onnx
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import model as model_mod  # noqa: E402
from onnx_torch import write_back  # noqa: E402

DICT = os.path.join(HERE, "../../assets/ocr/japan_dict.txt")


def export(ckpt, out_dir):
    dict_chars = model_mod.read_lines(DICT)
    net, _ = model_mod.build(dict_chars)
    if ckpt:
        net.load_state_dict(torch.load(ckpt)["model"])
    net.eval()
    m = onnx.load(model_mod.BASE_MODEL)
    write_back(m, net.net, out_classes=len(dict_chars) + 2)
    m.graph.output[0].name  # the softmax output stays the first output
    onnx.checker.check_model(m)
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, "japan_rec.onnx")
    onnx.save(m, path)
    if os.path.abspath(os.path.join(out_dir, "japan_dict.txt")) != os.path.abspath(DICT):
        shutil.copyfile(DICT, os.path.join(out_dir, "japan_dict.txt"))
    return path, net, dict_chars


def ort_run(model_path, inputs, tmp):
    """Runs float32 inputs [1,3,48,w] through ONNX Runtime (node); returns its JSON result."""
    bin_path, idx_path, out_path = (os.path.join(tmp, n) for n in ("in.bin", "idx.json", "out.json"))
    with open(bin_path, "wb") as f:
        for x in inputs:
            f.write(np.ascontiguousarray(x, np.float32).tobytes())
    with open(idx_path, "w") as f:
        json.dump({"widths": [int(x.shape[3]) for x in inputs]}, f)
    subprocess.run(["node", os.path.join(HERE, "ort_run.js"), model_path, bin_path, idx_path, out_path], check=True)
    with open(out_path) as f:
        return json.load(f)


def check(model_path, net, dict_chars):
    C = len(dict_chars) + 2
    rng = np.random.default_rng(0)
    inputs = [rng.uniform(-1, 1, (1, 3, 48, w)).astype(np.float32) for w in (16, 2400, 320)]
    with tempfile.TemporaryDirectory() as tmp:
        res = ort_run(model_path, inputs, tmp)
    ok = True
    for x, r in zip(inputs, res["results"]):
        w = x.shape[3]
        dims = r["dims"]
        with torch.no_grad():
            ref = torch.softmax(net(torch.from_numpy(x)), -1)[0].numpy()
        agree = float(np.mean(np.array(r["best"]) == ref.argmax(-1)))
        good = dims == [1, w // 8, C] and agree > 0.99 and abs(r["sumRow0"] - 1.0) < 1e-3
        ok &= good
        print(f"ONNX Runtime W={w}: output {dims}, argmax agreement with PyTorch {agree:.3f}, "
              f"{r['ms']:.1f} ms {'OK' if good else 'FAILED'}")
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ckpt", default="/work/ckpt/ocr_rec/run/last.pt")
    ap.add_argument("--out", default=os.path.join(HERE, "../../assets/ocr"))
    args = ap.parse_args()
    torch.set_num_threads(2)
    path, net, dict_chars = export(args.ckpt, args.out)
    print(f"wrote {path} ({os.path.getsize(path) / 1e6:.1f} MB), {len(dict_chars)} characters + blank + space")
    if not check(path, net, dict_chars):
        sys.exit(1)


if __name__ == "__main__":
    main()
