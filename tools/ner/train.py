"""Step 2: train the character tagger on Wikipedia sentences mixed with synthetic business
documents.  Resumes from <work>/ckpt/latest.pt when it exists; safe to stop at any moment."""
import argparse
import glob
import json
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import torch  # noqa: E402

import genre  # noqa: E402
import nerlib  # noqa: E402
from synth import FULL, Gen  # noqa: E402

IGNORE = -100


class Stream:
    """Deterministic training windows: the batch of step s depends only on (seed, s)."""

    def __init__(self, work, seed, wiki_share, scheme="io", genre_share=0.0, plain_share=0.0, genre_dir=genre.GENRE_DIR):
        d = os.path.join(work, "data")
        self.vocab = nerlib.read_vocab(os.path.join(d, "vocab.txt"))
        with open(os.path.join(d, "wiki_train.json"), encoding="utf-8") as f:
            self.wiki = json.load(f)
        with open(os.path.join(d, "pools_train.json"), encoding="utf-8") as f:
            self.pools = json.load(f)
        self.plain = []
        if os.path.exists(os.path.join(d, "plain.json")):
            with open(os.path.join(d, "plain.json"), encoding="utf-8") as f:
                self.plain = json.load(f)
        self.seed, self.wiki_share = seed, wiki_share
        self.genre_dir, self.genre_stamp, self.genre = genre_dir, None, []
        self.reload_genre()
        self.genre_cfg = genre_share
        self.plain_share = plain_share if self.plain else 0.0
        # "io": every character of an entity is trained as I-<type>.  The detector opens a span at
        # an I- label and extends it while the next label is the same I-, so a stray B- inside a
        # word can no longer split a name; two same-type entities that touch merge into one span.
        self.begin = "I-" if scheme == "io" else "B-"

    def reload_genre(self):
        """Reads the training part of our own genre text again when a file of it changed (the text
        grows while a run goes on); returns True when it did."""
        paths = sorted(glob.glob(os.path.join(self.genre_dir, "*.txt")))
        stamp = tuple((p, os.path.getmtime(p)) for p in paths)
        if stamp == self.genre_stamp:
            return False
        self.genre_stamp = stamp
        self.genre = genre.load(self.genre_dir, split="train")
        return True

    def _substitute(self, g, w):
        """Swap some entities of a Wikipedia sentence for names from the pools."""
        text, ents, out, pos, shift = w["text"], w["entities"], [], 0, 0
        pieces = []
        for a, b, t in ents:
            pieces.append((text[pos:a], None))
            sub = text[a:b]
            if g.r.random() < 0.35:
                if t == "PER":
                    sub = g.person()[0]
                elif t == "ORG":
                    sub = g.org()
                else:
                    sub = g.c([g.place_word(), g.city_name(), g.c(["東京", "大阪", "日本", "アメリカ"]) if False else g.place_word(), g.facility()])
            pieces.append((sub, t))
            pos = b
        pieces.append((text[pos:], None))
        txt, es, n = "", [], 0
        for s, t in pieces:
            if t:
                es.append((n, n + len(s), t))
            txt += s
            n += len(s)
        return {"text": txt, "entities": es}

    def _wiki_window(self, g):
        target = g.r.choice([g.r.randint(20, 120), g.r.randint(60, nerlib.WIN)])
        text, ents = "", []
        while True:
            w = g.c(self.wiki)
            if g.r.random() < 0.3:
                w = self._substitute(g, w)
            if text and len(text) + len(w["text"]) > target:
                break
            sep = g.c(["", "", "", " ", "\n"]) if text else ""
            off = len(text) + len(sep)
            text += sep + w["text"]
            ents += [(a + off, b + off, t) for a, b, t in w["entities"]]
            if len(text) >= target:
                break
        if g.r.random() < 0.12:
            text = text.translate(FULL)
        return self._cut(g, text, ents)

    @staticmethod
    def _pack(g, target, piece, seps):
        """Joins pieces (each {text, entities}) with a separator drawn from seps until the text
        reaches target characters; returns (text, entities)."""
        text, ents = "", []
        while len(text) < target:
            w = piece()
            sep = g.c(seps) if text else ""
            off = len(text) + len(sep)
            text += sep + w["text"]
            ents += [(a + off, b + off, t) for a, b, t in w["entities"]]
        return text, ents

    def _genre_window(self, g):
        """Our own documents of many genres, packed; some entities swapped for pool names, and
        now and then a stretch of entity-free Debian text in between."""
        def piece():
            if self.plain and g.r.random() < 0.15:
                return {"text": g.c(self.plain), "entities": []}
            w = g.c(self.genre)
            return self._substitute(g, w) if g.r.random() < 0.3 else w
        target = g.r.choice([g.r.randint(30, 160), nerlib.WIN])
        return self._cut(g, *self._pack(g, target, piece, ["\n", "\n", "", " "]))

    def _plain_window(self, g):
        """Entity-free Debian text (messages and manual pages), sometimes around one labelled sentence."""
        def piece():
            w = {"text": g.c(self.plain), "entities": []}
            if g.r.random() < 0.12:
                w = g.c(self.wiki) if (not self.genre or g.r.random() < 0.5) else g.c(self.genre)
            return w
        target = g.r.choice([g.r.randint(20, 120), nerlib.WIN])
        return self._cut(g, *self._pack(g, target, piece, ["\n", "", " ", "。"]))

    def _synth_window(self, g):
        doc = g.document()
        return self._cut(g, doc["text"], doc["entities"])

    def _cut(self, g, text, ents):
        n = len(text)
        s = 0
        if n > nerlib.WIN:
            s = g.r.randint(0, n - nerlib.WIN)
            if g.r.random() < 0.5:
                nl = text.rfind("\n", 0, s + 1)
                s = nl + 1 if nl >= 0 else 0
        e = min(n, s + nerlib.WIN)
        lab = [0] * (e - s)
        for a, b, t in ents:
            a, b = max(a, s), min(b, e)
            if a >= b:
                continue
            lab[a - s] = nerlib.LABEL_ID[self.begin + t]
            for i in range(a + 1, b):
                lab[i - s] = nerlib.LABEL_ID["I-" + t]
        ids = nerlib.encode(self.vocab, text[s:e])
        return ids, lab

    def batch(self, step, size):
        g = Gen(self.pools, seed=self.seed * 1000003 + step)
        items = []
        self.genre_share = self.genre_cfg if self.genre else 0.0
        for _ in range(size):
            u = g.r.random()
            if u < self.wiki_share:
                items.append(self._wiki_window(g))
            elif u < self.wiki_share + self.genre_share:
                items.append(self._genre_window(g))
            elif u < self.wiki_share + self.genre_share + self.plain_share:
                items.append(self._plain_window(g))
            else:
                items.append(self._synth_window(g))
        T = max(len(i) for i, _ in items) + 2
        inp = torch.full((size, T), nerlib.PAD, dtype=torch.long)
        msk = torch.zeros((size, T), dtype=torch.long)
        lab = torch.full((size, T), IGNORE, dtype=torch.long)
        for k, (ids, ls) in enumerate(items):
            ids = [nerlib.UNK if (g.r.random() < 0.02) else x for x in ids]   # robustness to unseen characters
            m = len(ids)
            inp[k, :m + 2] = torch.tensor([nerlib.CLS] + ids + [nerlib.SEP])
            msk[k, :m + 2] = 1
            lab[k, 1:m + 1] = torch.tensor(ls)
        return inp, msk, lab


def weights_from_onnx(path, model, vocab):
    """The state dict of `model` filled from an exported convolutional tagger: named initializers
    by name, the weight matrices of the matrix multiplications in graph order (transposed; 8-bit
    ones from export.py --int8 are scaled back to float), the positions from the one [1, SEQ, d]
    constant, embedding rows matched by vocabulary token."""
    import numpy as np
    import onnx
    from onnx import numpy_helper
    m = onnx.load(path)
    init = {i.name: numpy_helper.to_array(i) for i in m.graph.initializer}
    sd = model.state_dict()
    out = {}
    mats = []
    for n in m.graph.node:
        if n.op_type == "MatMul" and n.input[1] in init and init[n.input[1]].ndim == 2:
            mats.append(init[n.input[1]])
        elif n.op_type == "MatMulInteger" and n.input[1] in init:
            scale = init[n.input[1] + "_scale"]
            mats.append(init[n.input[1]].astype(np.float32) * scale[None, :])
    lin = [k for k in sd if k.endswith(".weight") and sd[k].dim() == 2 and not k.startswith("emb")]
    assert len(mats) == len(lin), (len(mats), len(lin))
    for k, v in zip(lin, mats):
        assert tuple(v.T.shape) == tuple(sd[k].shape), (k, v.shape)
        out[k] = torch.from_numpy(np.ascontiguousarray(v.T))
    pos = [v for k, v in init.items() if v.shape == tuple(sd["pos"].shape) and not k.startswith("model.") and v.dtype == np.float32]
    assert len(pos) == 1
    out["pos"] = torch.from_numpy(pos[0].copy())
    # the tagger's parameters are named after the layers wrapped around it at export time
    # ("model." once per layer), so the prefix is read off the embedding
    emb_name = [k for k in init if k == "emb.weight" or k.endswith(".emb.weight")]
    assert len(emb_name) == 1, emb_name
    prefix = emb_name[0][:-len("emb.weight")]
    for k in sd:
        if prefix + k in init and k != "emb.weight":
            out[k] = torch.from_numpy(init[prefix + k].copy())
    old_vocab = nerlib.read_vocab(os.path.join(os.path.dirname(path), "vocab.txt"))
    old = init[emb_name[0]]
    emb = sd["emb.weight"].clone()
    hit = 0
    for tok, i in vocab.items():
        j = old_vocab.get(tok)
        if j is not None and j < old.shape[0]:
            emb[i] = torch.from_numpy(old[j].copy())
            hit += 1
    out["emb.weight"] = emb
    missing = set(sd) - set(out)
    assert not missing, missing
    print("embedding rows taken over: %d of %d" % (hit, len(vocab)), flush=True)
    return out


def lr_at(step, a):
    if step < a.warmup:
        return a.lr * (step + 1) / a.warmup
    frac = min(1.0, (step - a.warmup) / max(1, a.steps - a.warmup))
    return a.lr * (1.0 - 0.9 * frac)


def save(path, obj):
    tmp = path + ".tmp"
    torch.save(obj, tmp)
    os.replace(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=nerlib.WORK_DIR)
    ap.add_argument("--steps", type=int, default=2000, help="total steps (learning rate decays over them)")
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--lr", type=float, default=1.5e-3)
    ap.add_argument("--warmup", type=int, default=300)
    ap.add_argument("--wiki-share", type=float, default=0.4)
    ap.add_argument("--genre-share", type=float, default=0.2, help="windows of our own genre text (tools/ner/data)")
    ap.add_argument("--plain-share", type=float, default=0.15, help="windows of entity-free Debian text")
    ap.add_argument("--genre-dir", default=genre.GENRE_DIR)
    ap.add_argument("--init-onnx", default=None, help="start a new run from the weights of an exported model "
                    "(its vocab.txt next to it; rows of new vocabulary tokens start random)")
    ap.add_argument("--init-ckpt", default=None, help="start a new run (step 0, fresh optimizer) from the weights "
                    "of a checkpoint of an earlier run with the same shape and vocabulary")
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--save-every", type=int, default=100)
    ap.add_argument("--d", type=int, default=192)
    ap.add_argument("--layers", type=int, default=4)
    ap.add_argument("--ff", type=int, default=768)
    ap.add_argument("--arch", choices=["transformer", "cnn"], default="cnn")
    ap.add_argument("--scheme", choices=["io", "bio"], default="io", help="io: entities labelled I- only")
    ap.add_argument("--smoke", action="store_true")
    a = ap.parse_args(argv)
    if a.smoke:
        a.steps, a.batch, a.d, a.layers, a.ff, a.warmup, a.save_every = min(a.steps, 12), 4, 32, 1, 64, 3, 3
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    ck_dir = os.path.join(a.work, "ckpt")
    os.makedirs(ck_dir, exist_ok=True)
    latest = os.path.join(ck_dir, "latest.pt")
    stream = Stream(a.work, a.seed, a.wiki_share, a.scheme, a.genre_share, a.plain_share, a.genre_dir)
    print("training documents of our own: %d; entity-free texts: %d" % (len(stream.genre), len(stream.plain)), flush=True)
    cfg = dict(vocab_size=len(stream.vocab), n_labels=len(nerlib.LABELS), d=a.d, layers=a.layers, heads=4, ff=a.ff, drop=0.1)
    if a.arch == "cnn":
        cfg.update(arch="cnn", layers=1 if not a.smoke else 1)
    model = nerlib.build_model(cfg)
    opt = torch.optim.AdamW(model.parameters(), lr=a.lr, weight_decay=0.01)
    step, log = 0, []
    if os.path.exists(latest):
        st = torch.load(latest, map_location="cpu")
        model.load_state_dict(st["model"])
        opt.load_state_dict(st["opt"])
        step, log = st["step"], st.get("log", [])
        cfg = st["cfg"]
        print("resumed at step", step, flush=True)
    elif a.init_ckpt:
        st = torch.load(a.init_ckpt, map_location="cpu")
        assert st["cfg"] == cfg, "--init-ckpt needs the same model shape and vocabulary"
        model.load_state_dict(st["model"])
        print("weights from", a.init_ckpt, "(step %d of its run)" % st["step"], flush=True)
    elif a.init_onnx:
        model.load_state_dict(weights_from_onnx(a.init_onnx, model, stream.vocab))
        print("weights from", a.init_onnx, flush=True)
    print("parameters: %d" % sum(p.numel() for p in model.parameters()), cfg, flush=True)
    model.train()
    t0, run_loss, n, skipped = time.time(), 0.0, 0, 0
    while step < a.steps:
        for gp in opt.param_groups:
            gp["lr"] = lr_at(step, a)
        inp, msk, lab = stream.batch(step, a.batch)
        logits = model(inp, msk)
        loss = torch.nn.functional.cross_entropy(logits.reshape(-1, logits.shape[-1]), lab.reshape(-1), ignore_index=IGNORE)
        opt.zero_grad()
        if not torch.isfinite(loss):
            # a bad step must not poison the weights: go back to the last checkpoint and skip the batch
            print("step %d: loss not finite, skipped" % step, flush=True)
            skipped += 1
            if skipped > 20:
                sys.exit("too many non-finite losses")
            if os.path.exists(latest):
                st = torch.load(latest, map_location="cpu")
                model.load_state_dict(st["model"])
                opt.load_state_dict(st["opt"])
            step += 1
            continue
        loss.backward()
        gn = torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        if not torch.isfinite(gn):
            print("step %d: gradient not finite, skipped" % step, flush=True)
            skipped += 1
            opt.zero_grad()
            step += 1
            continue
        opt.step()
        step += 1
        run_loss += loss.item()
        n += 1
        if step % (5 if a.steps <= 40 else 20) == 0 or step == a.steps:
            print("step %d loss %.4f lr %.2e %.2fs/step %s" % (step, run_loss / max(n, 1), lr_at(step, a), (time.time() - t0) / max(n, 1), time.strftime("%H:%M:%S")), flush=True)
            log.append((step, run_loss / max(n, 1)))
            run_loss, n, t0 = 0.0, 0, time.time()
        if step % a.save_every == 0 or step == a.steps:
            if stream.reload_genre():
                print("step %d: genre text reloaded, %d training documents" % (step, len(stream.genre)), flush=True)
            save(latest, {"model": model.state_dict(), "opt": opt.state_dict(), "step": step, "cfg": cfg, "log": log, "scheme": a.scheme})
            if step % (a.save_every * 10) == 0:
                save(os.path.join(ck_dir, "step%06d.pt" % step), {"model": model.state_dict(), "step": step, "cfg": cfg, "scheme": a.scheme})
    if not torch.isfinite(torch.tensor(log[-1][1] if log else 0.0)):
        sys.exit("loss is not finite")
    print("done at step", step)


if __name__ == "__main__":
    main()
