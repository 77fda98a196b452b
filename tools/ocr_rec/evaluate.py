"""Held-out evaluation. Renders business-document pages (invoice/letter layouts that training
never used) in fonts that training never used, at the application's reading resolution of 3
pixels per point, once clean and once scanned-looking (page rotation, blur, noise, contrast
loss, JPEG). Lines are cut where the detector finds them, exactly as the application does, and
read by the exported model in ONNX Runtime (one thread, one line per run) and by tesseract
(jpn, --psm 7) on the same crops. Character error rate: NFKC, whitespace removed.

    python3 evaluate.py --model ../../assets/ocr/japan_rec.onnx --pages 6
"""
import argparse
import io
import json
import os
import random
import subprocess
import sys
import tempfile
import time
import unicodedata

import numpy as np
import torch
from PIL import Image, ImageDraw, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import detector  # noqa: E402
import fonts  # noqa: E402
import textgen  # noqa: E402
from export import ort_run  # noqa: E402
from train import edit_distance, norm  # noqa: E402

from model import DET_MODEL  # noqa: E402
S = 3  # pixels per point


class Page:
    def __init__(self, font, gen, rng):
        self.W, self.H = int(595 * S), int(842 * S)
        self.img = Image.new("RGB", (self.W, self.H), "white")
        self.d = ImageDraw.Draw(self.img)
        self.font, self.gen, self.rng = font, gen, rng
        self.items = []  # (ink box, text)

    def text(self, x, y, s, pt):
        s = "".join(c for c in s if self.font.covers(c))
        s = " ".join(s.split())
        if not s:
            return 0
        f = self.font.pil(int(round(pt * S)))
        self.d.text((x, y), s, font=f, fill=(0, 0, 0), anchor="ls")
        # one item per space-separated run, so that boxes split at wide gaps still match
        cx = x
        for part in s.split(" "):
            bb = self.d.textbbox((cx, y), part, font=f, anchor="ls")
            if part:
                self.items.append((bb, part))
            cx += f.getlength(part + " ")
        return f.getlength(s)

    def rule(self, x0, y0, x1, y1, w=2):
        self.d.line([(x0, y0), (x1, y1)], fill=(0, 0, 0), width=w)


def make_page(font, gen, rng):
    """An invoice / letter page: title, addressee, sender block, item table, totals, notes."""
    p = Page(font, gen, rng)
    L, R = 60 * S, 535 * S
    g = gen
    y = 70 * S
    p.text(L + rng.randint(0, 60) * S, y, rng.choice(["請求書", "御見積書", "納品書", "ご案内", "契約内容のお知らせ"]), 18)
    y += 34 * S
    body = rng.choice([9, 10, 10.5, 11])
    p.text(R - 150 * S, y, g.date(), body)
    y += 24 * S
    p.text(L, y, g.postal(), body)
    y += body * 1.9 * S
    p.text(L, y, g._addr(), body)
    y += body * 1.9 * S
    p.text(L, y, g._company() + " 御中", body + 1)
    y += body * 1.9 * S
    p.text(L, y, g._name() + " 様", body + 1)
    sy = y - 60 * S
    for line in [g._company(), g._addr()[:22], "TEL " + g._phone(), g.email()]:
        p.text(330 * S, sy, line, body - 1)
        sy += (body - 1) * 1.8 * S
    y += 40 * S
    for s in [g.sentence() for _ in range(2)]:
        p.text(L, y, s[:34], body)
        y += body * 1.9 * S
    y += 14 * S
    cols = [L, L + 230 * S, L + 290 * S, L + 370 * S, R]
    p.rule(L, y - body * 1.3 * S, R, y - body * 1.3 * S)
    for i, h in enumerate(["品名", "数量", "単価", "金額"]):
        p.text(cols[i] + 6 * S, y, h, body)
    y += body * 0.6 * S
    p.rule(L, y, R, y)
    y += body * 1.6 * S
    for _ in range(rng.randint(4, 7)):
        item = rng.choice([g.words(), rng.choice(g.v.noun) + rng.choice(["作業", "費", "一式", "保守"]), g._company()])[:16]
        q = rng.randint(1, 40)
        u = rng.randint(100, 99999)
        p.text(cols[0] + 6 * S, y, item, body)
        p.text(cols[1] + 6 * S, y, str(q), body)
        p.text(cols[2] + 6 * S, y, f"{u:,}", body)
        p.text(cols[3] + 6 * S, y, f"¥{q * u:,}", body)
        y += body * 0.6 * S
        p.rule(L, y, R, y, 1)
        y += body * 1.6 * S
    y += 10 * S
    for lab in ["小計", "消費税(10%)", "合計金額"]:
        p.text(cols[2], y, lab, body)
        p.text(cols[3] + 6 * S, y, g._amount(), body)
        y += body * 1.9 * S
    y += 10 * S
    for line in [g.bank(), g.labelled(), g.labelled(), g.address(), g.phone(), g.name()]:
        if y > p.H - 60 * S:
            break
        p.text(L, y, line[:36], body)
        y += body * 1.9 * S
    return p


def scan(img, rng):
    img = img.rotate(rng.uniform(-0.6, 0.6), resample=Image.BILINEAR, fillcolor=(255, 255, 255))
    img = img.filter(ImageFilter.GaussianBlur(rng.uniform(0.6, 1.1)))
    a = np.asarray(img, np.float32)
    a = 255 - (255 - a) * rng.uniform(0.75, 0.92)
    a += np.random.default_rng(rng.randint(0, 1 << 30)).normal(0, rng.uniform(5, 10), a.shape)
    img = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8))
    buf = io.BytesIO()
    img.save(buf, "JPEG", quality=rng.randint(35, 60))
    return Image.open(io.BytesIO(buf.getvalue())).convert("RGB")


def truth_for(box, items):
    inside = []
    for bb, t in items:
        cx, cy = (bb[0] + bb[2]) / 2, (bb[1] + bb[3]) / 2
        if box[0] <= cx < box[2] and box[1] <= cy < box[3]:
            inside.append((bb[0], t))
    return "".join(t for _, t in sorted(inside))


def line_input(page, box):
    """The application's line input: the box scaled to tw x 48, tw = bw * 48 // bh in 16..2400."""
    bw, bh = box[2] - box[0], box[3] - box[1]
    tw = min(2400, max(16, bw * 48 // bh))
    crop = page.crop(box).resize((tw, 48), Image.BILINEAR)
    x = np.asarray(crop, np.float32) / 255.0
    return ((x - 0.5) / 0.5).transpose(2, 0, 1)[None].copy()


def decode(best, classes):
    out, prev = [], -1
    for k in best:
        if k != 0 and k != prev and k < len(classes):
            out.append(classes[k])
        prev = k
    return "".join(out)


def tesseract(img):
    buf = io.BytesIO()
    img.save(buf, "PNG")
    r = subprocess.run(["tesseract", "stdin", "stdout", "-l", "jpn", "--psm", "7"], input=buf.getvalue(),
                       capture_output=True, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return r.stdout.decode("utf-8", "replace").strip()


# Dashes that most fonts draw alike (hyphen, minus, en and em dash, horizontal bar); a
# secondary score folds them, since no reader can tell them apart from the picture alone.
DASHES = str.maketrans({c: "-" for c in "‐−–—―"})


def score(pairs, fold_dashes=False):
    f = (lambda s: norm(s).translate(DASHES)) if fold_dashes else norm
    e = sum(edit_distance(f(h), f(r)) for h, r in pairs)
    n = sum(len(f(r)) for _, r in pairs)
    return e / max(1, n), e, n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model", default=os.path.join(HERE, "../../assets/ocr/japan_rec.onnx"))
    ap.add_argument("--dict", default=os.path.join(HERE, "../../assets/ocr/japan_dict.txt"))
    ap.add_argument("--pages", type=int, default=6, help="pages per condition")
    ap.add_argument("--seed", type=int, default=2024)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--no-tesseract", action="store_true")
    ap.add_argument("--out", default="/work/ckpt/ocr_rec/eval")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    with open(args.dict, encoding="utf-8") as f:
        dict_chars = f.read().splitlines()
    classes = ["<blank>"] + dict_chars + [" "]
    rng = random.Random(args.seed)
    random.seed(args.seed)
    gen = textgen.TextGen(dict_chars)
    held = fonts.load("heldout")
    det = detector.Detector(DET_MODEL)
    os.makedirs(args.out, exist_ok=True)
    lines = {"clean": [], "scanned": []}
    found = {"clean": [0, 0], "scanned": [0, 0]}
    for i in range(args.pages):
        font = held[i % len(held)]
        page = make_page(font, gen, rng)
        for cond in ("clean", "scanned"):
            img = page.img if cond == "clean" else scan(page.img, rng)
            boxes = det.boxes(img)
            got = 0
            for b in boxes:
                t = truth_for(b, page.items)
                if not t:
                    continue
                got += sum(1 for bb, _ in page.items
                           if b[0] <= (bb[0] + bb[2]) / 2 < b[2] and b[1] <= (bb[1] + bb[3]) / 2 < b[3])
                lines[cond].append((img, b, t, font.name))
            found[cond][0] += got
            found[cond][1] += len(page.items)
            if i == 0:
                img.save(os.path.join(args.out, f"page0_{cond}.png"))
        print(f"page {i} ({font.name}): {len(page.items)} text runs", flush=True)
    report = {}
    for cond, ls in lines.items():
        inputs = [line_input(img, b) for img, b, _, _ in ls]
        with tempfile.TemporaryDirectory() as tmp:
            res = ort_run(args.model, inputs, tmp)["results"]
        ours = [(decode(r["best"], classes), t) for r, (_, _, t, _) in zip(res, ls)]
        ms = [r["ms"] for r in res]
        widths = [x.shape[3] for x in inputs]
        c_ours = score(ours)
        entry = {"lines": len(ls), "chars": c_ours[2], "ours_cer": c_ours[0],
                 "ours_cer_dashes_folded": score(ours, True)[0],
                 "ms_per_line_mean": float(np.mean(ms)), "ms_per_line_median": float(np.median(ms)),
                 "ms_per_line_p95": float(np.percentile(ms, 95)), "mean_width": float(np.mean(widths)),
                 "text_runs_in_boxes": f"{found[cond][0]}/{found[cond][1]}"}
        if not args.no_tesseract:
            t0 = time.time()
            tess = [(tesseract(img.crop(b)), t) for img, b, t, _ in ls]
            entry["tesseract_cer"] = score(tess)[0]
            entry["tesseract_cer_dashes_folded"] = score(tess, True)[0]
            entry["tesseract_s_per_line"] = (time.time() - t0) / max(1, len(ls))
        report[cond] = entry
        with open(os.path.join(args.out, f"lines_{cond}.tsv"), "w", encoding="utf-8") as f:
            for k, ((h, t), (_, _, _, fn)) in enumerate(zip(ours, ls)):
                f.write(f"{fn}\t{t}\t{h}" + (f"\t{tess[k][0]}" if not args.no_tesseract else "") + "\n")
        print(cond, json.dumps(entry, ensure_ascii=False), flush=True)
    with open(os.path.join(args.out, "report.json"), "w") as f:
        json.dump(report, f, indent=1)


if __name__ == "__main__":
    main()
