"""Fine-tunes the recognizer on synthetic Japanese lines with CTC. Resumes from the latest
checkpoint in --run when one exists; writes a checkpoint every --ckpt-every steps and a line to
curve.tsv at every validation.

    nice -n 10 python3 train.py --run /work/ckpt/ocr_rec/run --minutes 120
"""
import argparse
import collections
import math
import os
import threading
import random
import sys
import time
import shutil
import tempfile
import unicodedata

# On a shared, busy CPU the OpenMP threads must sleep rather than spin while they wait for
# each other, and large buffers should stay mapped between steps; both cost several times the
# training speed otherwise. glibc and OpenMP read these at start-up, hence the re-exec.
_ENV = {"OMP_WAIT_POLICY": "PASSIVE", "GOMP_SPINCOUNT": "0", "MALLOC_MMAP_MAX_": "0",
        "MALLOC_TRIM_THRESHOLD_": "100000000000"}
if any(os.environ.get(k) != v for k, v in _ENV.items()):
    os.environ.update(_ENV)
    os.execv(sys.executable, [sys.executable] + sys.argv)

import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import data  # noqa: E402
import model as model_mod  # noqa: E402

DICT = os.path.join(HERE, "../../assets/ocr/japan_dict.txt")


def greedy(logits, classes):
    out = []
    for seq in logits.argmax(-1).tolist():
        s, prev = [], -1
        for k in seq:
            if k != 0 and k != prev and k < len(classes):
                s.append(classes[k])
            prev = k
        out.append("".join(s))
    return out


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def norm(s):
    return "".join(unicodedata.normalize("NFKC", s).split())


def cer(pairs):
    e = sum(edit_distance(norm(h), norm(r)) for h, r in pairs)
    n = sum(len(norm(r)) for _, r in pairs)
    return e / max(1, n)


def make_val(dict_chars, n, seed, font_limit=None):
    """A fixed validation set in the training fonts (the held-out evaluation is evaluate.py)."""
    st = random.getstate(), np.random.get_state()
    random.seed(seed)
    np.random.seed(seed)
    mk = data.SampleMaker(dict_chars, font_limit=font_limit)
    out = [mk.make() for _ in range(n)]
    random.setstate(st[0])
    np.random.set_state(st[1])
    return out


def validate(net, val, classes, bs=16):
    net.eval()
    pairs = []
    order = sorted(range(len(val)), key=lambda i: val[i][0].shape[1])
    with torch.no_grad():
        for i in range(0, len(order), bs):
            chunk = [val[j] for j in order[i:i + bs]]
            x, _, _ = data.collate([(img, lab) for img, lab, _ in chunk])
            hyp = greedy(net(x), classes)
            pairs += [(h, t) for h, (_, _, t) in zip(hyp, chunk)]
    net.train()
    return cer(pairs), pairs


_window = []


def seen_window(step, seen):
    """Samples per second of wall time over the last few reports."""
    _window.append((time.time(), seen))
    del _window[:-6]
    (t0, s0), (t1, s1) = _window[0], _window[-1]
    return (s1 - s0) / max(1e-6, t1 - t0)


def save(path, net, opt, step, seen, elapsed):
    tmp = path + ".tmp"
    torch.save({"model": net.state_dict(), "opt": opt.state_dict(), "step": step, "seen": seen,
                "elapsed": elapsed}, tmp)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--run", default="/work/ckpt/ocr_rec/run")
    ap.add_argument("--minutes", type=float, default=120.0, help="stop after this much training time in this call")
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--workers", type=int, default=1)
    ap.add_argument("--batch", type=int, default=24)
    ap.add_argument("--lr", type=float, default=4e-4)
    ap.add_argument("--head-lr", type=float, default=2e-3)
    ap.add_argument("--total-steps", type=int, default=5000, help="cosine schedule length")
    ap.add_argument("--ckpt-every", type=int, default=100)
    ap.add_argument("--val-every", type=int, default=250)
    ap.add_argument("--val-size", type=int, default=300)
    ap.add_argument("--max-steps", type=int, default=0)
    ap.add_argument("--replay", type=int, default=6000, help="replay buffer size (samples)")
    ap.add_argument("--freeze-convs", type=int, default=21,
                    help="keep the base model's first N convolutions fixed (21: up to the 480-channel stages)")
    ap.add_argument("--smoke", action="store_true", help="a few steps on a few samples (CI)")
    args = ap.parse_args()
    if args.smoke:
        args.batch, args.max_steps, args.val_size, args.val_every, args.ckpt_every = 4, 3, 8, 3, 3
        args.workers = 1
        args.run = tempfile.mkdtemp(prefix="ocr_rec_smoke_")
    torch.set_num_threads(args.threads)
    torch.manual_seed(0)
    os.makedirs(args.run, exist_ok=True)
    dict_chars = model_mod.read_lines(DICT)
    classes = ["<blank>"] + dict_chars + [" "]
    net, shared = model_mod.build(dict_chars)
    print(f"classes {len(classes)}, rows from the base model {shared}", flush=True)
    if args.freeze_convs:
        n = net.freeze_lower(args.freeze_convs)
        print(f"lower {args.freeze_convs} convolutions ({n} graph nodes) frozen", flush=True)
    head_keys = {k for k in net.net.params.keys() if k.startswith("linear_85")}
    head = [p for k, p in net.net.params.items() if k in head_keys]
    body = [p for k, p in net.net.params.items() if k not in head_keys and p.requires_grad]
    opt = torch.optim.AdamW([{"params": body, "lr": args.lr, "base": args.lr},
                             {"params": head, "lr": args.head_lr, "base": args.head_lr}], weight_decay=1e-4)
    ck = os.path.join(args.run, "last.pt")
    step, seen, elapsed = 0, 0, 0.0
    if os.path.exists(ck) and not args.smoke:
        st = torch.load(ck)
        net.load_state_dict(st["model"])
        opt.load_state_dict(st["opt"])
        step, seen, elapsed = st["step"], st["seen"], st["elapsed"]
        print(f"resumed at step {step} ({seen} samples, {elapsed / 60:.1f} min)", flush=True)
    font_limit = 3 if args.smoke else None
    val = make_val(dict_chars, args.val_size, 12345, font_limit)
    q, procs = data.start_workers(dict_chars, args.workers, seed=step + 7, font_limit=font_limit)
    # A picture is larger than a pipe's buffer, so the queue must be read continuously, not
    # only between steps, or the workers stall on a full pipe: a reader thread empties it.
    inbox = collections.deque()

    def reader():
        while True:
            if len(inbox) >= args.batch * 4:  # enough in hand: let the workers block
                time.sleep(0.05)
                continue
            inbox.append(q.get())

    threading.Thread(target=reader, daemon=True).start()
    curve = open(os.path.join(args.run, "curve.tsv"), "a")
    t_start = time.time()
    net.train()
    pool, losses = [], []
    fresh_seen = 0
    try:
        while True:
            if args.max_steps and step >= args.max_steps and step > 0 and not args.smoke:
                break
            if args.smoke and step >= args.max_steps:
                break
            if time.time() - t_start > args.minutes * 60:
                break
            # Samples go into a replay buffer: fresh ones from the worker as they come, older
            # ones reused when rendering falls behind (a busy machine starves the worker).
            # A batch is a run of similar widths around a fresh sample when there is one; wide
            # batches hold fewer lines (about --batch x 512 columns each).
            fresh = []
            while (inbox and len(fresh) < args.batch) or len(pool) + len(fresh) < args.batch * 6:
                if inbox:
                    fresh.append(inbox.popleft())
                else:
                    time.sleep(0.05)
            pool += fresh
            del pool[:-args.replay]  # the oldest go first
            by_width = sorted(pool, key=lambda s: s[0].shape[1])
            anchor = random.choice(fresh) if fresh else random.choice(pool)
            i = next(k for k, s in enumerate(by_width) if s is anchor)
            w = data.bucket(anchor[0].shape[1])
            n = max(2, min(args.batch * 2, args.batch * 512 // w))
            i = max(0, min(i - n // 2, len(by_width) - n))
            batch = by_width[i:i + n]
            fresh_seen += len(fresh)
            x, tg, tl = data.collate(batch)
            frac = min(1.0, (step + 1) / 150) * (0.1 + 0.9 * 0.5 * (1 + math.cos(math.pi * min(1.0, step / args.total_steps))))
            for g in opt.param_groups:
                g["lr"] = g["base"] * frac
            t0 = time.time()
            logits = net(x)
            lp = logits.log_softmax(-1).permute(1, 0, 2)
            il = torch.full((x.shape[0],), lp.shape[0], dtype=torch.long)
            loss = F.ctc_loss(lp, tg, il, tl, blank=0, zero_infinity=True)
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(net.parameters(), 5.0)
            opt.step()
            step += 1
            seen += x.shape[0]
            elapsed += time.time() - t0
            losses.append(loss.item())
            if step % 10 == 0 or args.smoke:
                rate = seen_window(step, seen)
                print(f"step {step} seen {seen} fresh {fresh_seen} loss {np.mean(losses[-10:]):.3f} lr {frac:.3f} "
                      f"width {x.shape[3]} step {time.time() - t0:.1f} s, {rate:.1f} samples/s overall", flush=True)
            if step % args.ckpt_every == 0:
                save(ck, net, opt, step, seen, elapsed)
            if step % args.val_every == 0:
                c, pairs = validate(net, val, classes)
                wall = (time.time() - t_start) / 60
                curve.write(f"{step}\t{seen}\t{elapsed / 60:.1f}\t{np.mean(losses[-args.val_every:]):.4f}\t{c:.4f}\n")
                curve.flush()
                print(f"VAL step {step} seen {seen} train-min {elapsed / 60:.1f} wall-min {wall:.1f} CER {c:.4f}", flush=True)
                for h, r in pairs[:3]:
                    print(f"   {r} -> {h}", flush=True)
        save(ck, net, opt, step, seen, elapsed)
    finally:
        for p in procs:
            p.terminate()
    if args.smoke:
        # the whole recipe on a few samples: train, resume, export, check in ONNX Runtime
        import export
        loss_ok = all(math.isfinite(l) for l in losses) and step == args.max_steps
        print(f"smoke: {step} steps, losses {['%.2f' % l for l in losses]}", flush=True)
        st = torch.load(ck)
        resume_ok = st["step"] == step
        path, enet, _ = export.export(ck, os.path.join(args.run, "export"))
        check_ok = export.check(path, enet, dict_chars)
        shutil.rmtree(args.run, ignore_errors=True)
        ok = loss_ok and resume_ok and check_ok
        print("smoke " + ("passed" if ok else "FAILED"), flush=True)
        sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
