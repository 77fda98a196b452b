"""Step 1: split the Wikipedia sentences, build the name pools, the held-out business documents
and the vocabulary.  Everything goes to the work directory (default /work/ckpt/ner/data)."""
import argparse
import collections
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genre  # noqa: E402
import nerlib  # noqa: E402
import plain  # noqa: E402
from names import collect, split  # noqa: E402
from synth import Gen  # noqa: E402

EXTRA_CHARS = (
    " \u3000\t" + "".join(chr(c) for c in range(0x21, 0x7F)) + "".join(chr(c) for c in range(0xFF01, 0xFF5F)) +
    "".join(chr(c) for c in range(0x3041, 0x3097)) + "".join(chr(c) for c in range(0x30A1, 0x30FB)) + "ー・「」『』（）【】〒〜～、。，．・：；！？"
    "①②③④⑤⑥⑦⑧⑨⑩㈱㈲㊞々〆ヶ‐－―…")


def dump(obj, path):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(obj, f, ensure_ascii=False)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=nerlib.WORK_DIR)
    ap.add_argument("--smoke", action="store_true", help="tiny data for a quick end-to-end check")
    ap.add_argument("--synth-test-docs", type=int, default=400)
    ap.add_argument("--new-vocab", action="store_true", help="rebuild vocab.txt even when the work directory has one")
    a = ap.parse_args(argv)
    out = os.path.join(a.work, "data")
    os.makedirs(out, exist_ok=True)

    wiki = nerlib.load_wiki()
    train = [w for w in wiki if not nerlib.wiki_is_test(w["curid"])]
    test = [w for w in wiki if nerlib.wiki_is_test(w["curid"])]
    pools = collect(stride=10 if a.smoke else None)
    if a.smoke:
        train, test = train[:300], test[:60]
        pools = {k: v[::max(1, len(v) // 2000)] for k, v in pools.items()}
        a.synth_test_docs = 30
    ptr, pte = split(pools)
    g = Gen(pte, seed=20261216)
    synth_test = [g.document(Gen.KINDS[i % len(Gen.KINDS)]) for i in range(a.synth_test_docs)]
    # development documents for choices made after training (from the training pools, unseen seed)
    gd = Gen(ptr, seed=99)
    synth_dev = [gd.document(Gen.KINDS[i % len(Gen.KINDS)]) for i in range(a.synth_test_docs // 2)]

    texts = plain.collect()
    if a.smoke:
        texts = texts[::200]
    own = genre.load()
    counts = collections.Counter()
    for t in texts:
        counts.update(t)
    for d in own:
        if not d["test"]:
            counts.update(d["text"])
    for w in train:
        counts.update(w["text"])
    for v in ptr.values():
        for e in v:
            counts.update(e[0] if isinstance(e, list) else e)
            if isinstance(e, list):
                counts.update(e[1])
    gtr = Gen(ptr, seed=7)
    for _ in range(300 if a.smoke else 3000):
        counts.update(gtr.document()["text"])
    chars = sorted(c for c, n in counts.items() if n >= 2 and c != "\n" and len(c) == 1)
    chars = sorted(set(chars) | set(EXTRA_CHARS))
    vocab_path = os.path.join(out, "vocab.txt")
    if os.path.exists(vocab_path) and not a.new_vocab:
        # a run resumes from checkpoints whose embedding rows follow this file: keep it
        chars = [t for t in nerlib.read_vocab(vocab_path) if t not in nerlib.SPECIALS]
        print("vocabulary kept from", vocab_path)
    else:
        nerlib.write_vocab(vocab_path, chars)

    dump(train, os.path.join(out, "wiki_train.json"))
    dump(test, os.path.join(out, "wiki_test.json"))
    dump(ptr, os.path.join(out, "pools_train.json"))
    dump(pte, os.path.join(out, "pools_test.json"))
    dump(synth_test, os.path.join(out, "synth_test.json"))
    dump(synth_dev, os.path.join(out, "synth_dev.json"))
    dump(texts, os.path.join(out, "plain.json"))
    n_ent = collections.Counter(t for w in train for _, _, t in w["entities"])
    print("wiki sentences: train %d (%d pages), test %d (%d pages); train entities %s" % (
        len(train), len({w["curid"] for w in train}), len(test), len({w["curid"] for w in test}), dict(n_ent)))
    print("name pools (train/test):", {k: (len(ptr[k]), len(pte[k])) for k in ptr})
    print("entity-free Debian texts: %d (%d characters); our own documents: %d train, %d held out" % (
        len(texts), sum(map(len, texts)), sum(1 for d in own if not d["test"]), sum(1 for d in own if d["test"])))
    print("held-out business documents: %d; vocabulary: %d tokens" % (len(synth_test), len(chars) + 4))


if __name__ == "__main__":
    main()
