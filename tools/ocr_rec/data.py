"""Training samples made on the fly in worker processes (rendering is slower than one would
think and must not stall the training threads)."""
import multiprocessing as mp
import os
import random

import numpy as np

MAX_CHARS = 20
# Batches are padded to one of a few widths: the CPU convolution library prepares its kernels
# per input shape, and a new width at every step would cost seconds each time.
WIDTHS = (128, 192, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1280)


class SampleMaker:
    def __init__(self, dict_chars, which="train", font_limit=None):
        import fonts
        import textgen
        self.gen = textgen.TextGen(dict_chars)
        fl = fonts.load(which, font_limit)
        # sample a family first so the 25 Ume or 16 MigMix files do not swamp the rest
        fam = {}
        for f in fl:
            fam.setdefault(os.path.dirname(f.path) + ("/sans" if "Sans" in f.path else ""), []).append(f)
        self.families = list(fam.values())
        self.index = {c: i + 1 for i, c in enumerate(dict_chars)}
        self.space = len(dict_chars) + 1

    def encode(self, text):
        return [self.space if c == " " else self.index[c] for c in text]

    def make(self, strength=None):
        import render
        while True:
            text = self.gen.line()
            if len(text) > MAX_CHARS:
                cut = random.randint(0, len(text) - MAX_CHARS)
                text = text[cut:cut + random.randint(MAX_CHARS // 2, MAX_CHARS)].strip()
            if not text:
                continue
            font = None
            for _ in range(4):
                fam = random.choice(self.families)
                f = random.choice(fam)
                if f.covers(text):
                    font = f
                    break
            if font is None:
                continue
            img = render.sample(text, font, strength=strength)
            if img is None or img.size[0] > WIDTHS[-1]:
                continue
            return np.asarray(img, np.uint8), self.encode(text), text


def _worker(dict_chars, seed, queue, font_limit):
    random.seed(seed)
    np.random.seed(seed % (2 ** 32))
    maker = SampleMaker(dict_chars, font_limit=font_limit)
    while True:
        img, lab, _ = maker.make()
        queue.put((img, lab))


def start_workers(dict_chars, n, seed, font_limit=None):
    ctx = mp.get_context("fork")
    q = ctx.Queue(maxsize=512)
    procs = []
    for i in range(n):
        p = ctx.Process(target=_worker, args=(dict_chars, seed * 100 + i, q, font_limit), daemon=True)
        p.start()
        procs.append(p)
    return q, procs


def bucket(w):
    return next((b for b in WIDTHS if b >= w), (w + 7) // 8 * 8)


def collate(samples):
    """Pads to the widest picture by repeating each picture's last column; returns
    (float tensor N x 3 x 48 x W normalised to [-1, 1], targets, target lengths)."""
    import torch
    w = max(s[0].shape[1] for s in samples)
    w = bucket(w)
    x = np.zeros((len(samples), 48, w, 3), np.uint8)
    for i, (img, _) in enumerate(samples):
        x[i] = np.pad(img, ((0, 0), (0, w - img.shape[1]), (0, 0)), mode="edge")
    x = torch.from_numpy(x).permute(0, 3, 1, 2).float().div_(127.5).sub_(1.0)
    targets = torch.tensor([c for _, lab in samples for c in lab], dtype=torch.long)
    lengths = torch.tensor([len(lab) for _, lab in samples], dtype=torch.long)
    return x, targets, lengths
