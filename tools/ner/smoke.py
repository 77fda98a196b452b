"""End-to-end check of the recipe on tiny data: prepare, a few training steps, resume, export,
ONNX contract check, evaluation. Works in a temporary directory; never touches assets/.
Exits non-zero on any failure."""
import argparse
import glob
import json
import math
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import onnx  # noqa: E402
import torch  # noqa: E402

import evaluate  # noqa: E402
import export  # noqa: E402
import genre  # noqa: E402
import nerlib  # noqa: E402
import prepare  # noqa: E402
import train  # noqa: E402


def check_contract(out):
    m = onnx.load(os.path.join(out, "DevoROR.onnx"))
    ins = {i.name: i for i in m.graph.input}
    outs = {o.name: o for o in m.graph.output}
    assert set(ins) == {"input_ids", "attention_mask"}, ins.keys()
    for i in ins.values():
        t = i.type.tensor_type
        assert t.elem_type == onnx.TensorProto.INT32, (i.name, t.elem_type)
        assert [d.dim_value for d in t.shape.dim] == [1, nerlib.SEQ], i.name
    assert "logits" in outs, outs.keys()
    t = outs["logits"].type.tensor_type
    assert t.elem_type == onnx.TensorProto.FLOAT
    labels = json.load(open(os.path.join(out, "labels.json"), encoding="utf-8"))
    assert [d.dim_value for d in t.shape.dim] == [1, nerlib.SEQ, len(labels)]
    assert isinstance(labels, list) and labels and all(isinstance(x, str) for x in labels)
    for typ in ("PER", "ORG", "LOC"):
        assert "B-" + typ in labels and "I-" + typ in labels, typ
    raw = open(os.path.join(out, "vocab.txt"), "rb").read()
    assert b"\r" not in raw, "vocab.txt must use LF line ends"
    vocab = nerlib.read_vocab(os.path.join(out, "vocab.txt"))
    assert len(vocab) == raw.count(b"\n"), "duplicate vocabulary lines"


class _Fixed(torch.nn.Module):
    """Stands in for the tagger: returns the given logits whatever the input."""

    def __init__(self, z):
        super().__init__()
        self.z = z

    def forward(self, input_ids, attention_mask):
        return self.z


def _fixed_labels(labels):
    """A stand-in tagger whose logits have the given label per position as their argmax."""
    z = torch.zeros(1, nerlib.SEQ, len(nerlib.LABELS))
    for t, lab in enumerate(labels):
        z[0, t, nerlib.LABELS.index(lab)] = 5.0
    return _Fixed(z)


def _filter_tables(vocab):
    """The lone-character filter's constant tables: kanji, one-kanji names, characters that may follow one."""
    return nerlib.kanji_classes(vocab), nerlib.one_kanji_names(vocab), nerlib.follower_classes(vocab)


def check_lone_filter(vocab):
    """Which one-character spans the export-time filter keeps: a one-kanji name standing apart
    or before a title stays, a kanji inside a word or before its okurigana, a non-name kanji and a lone letter go,
    also at a text's end where [SEP] carries an entity label; at the last position of a full window
    the next character is unseen, so a name there is left to the next window."""
    cases = [  # text, index of the lone span, its type, whether [SEP] is labelled too, kept
        ("健が来た", 0, "PER", False, True),
        ("朔君と", 0, "PER", False, True),
        ("林", 0, "PER", True, True),
        ("あ" * 252 + "林", 252, "PER", True, True),      # the text ends one short of a full window
        ("あ" * 253 + "林", 253, "PER", True, False),     # a full window: cut after 林, not its end
        ("蓮くんの", 0, "PER", False, True),
        ("隼さん", 0, "PER", False, True),               # a given name that only unidic lists
        ("堀部長の", 0, "PER", False, True),             # a title straight after the surname
        ("桐課長", 0, "PER", False, True),
        ("平らな", 0, "PER", False, False),
        ("巻き", 0, "PER", False, False),
        ("飼い主さん", 2, "PER", False, False),
        ("長男の", 1, "PER", False, False),
        ("観音様", 1, "PER", False, False),
        ("評価：A", 3, "ORG", True, False),
        ("区の", 0, "LOC", False, False),
    ]
    kanji, names, followers = _filter_tables(vocab)
    for text, at, typ, sep, kept in cases:
        ids = nerlib.encode(vocab, text)
        assert nerlib.UNK not in ids, text
        inp, msk = nerlib.window_arrays(vocab, ids)
        labels = ["O"] * nerlib.SEQ
        labels[1 + at] = "I-" + typ
        if sep:
            labels[1 + len(ids)] = "I-" + typ
        f = nerlib.LoneCharacterFilter(_fixed_labels(labels), kanji, names, followers)
        out = f(torch.tensor([inp]), torch.tensor([msk])).argmax(-1)[0]
        got = nerlib.LABELS[int(out[1 + at])] != "O"
        assert got == kept, (text, at, typ, "kept" if got else "dropped")


def check_lone_min(vocab):
    """With a minimum score, a one-kanji name stays only when the type vote's entity probability
    (the log it hands on) reaches it; longer spans are never touched."""
    kanji, names, followers = _filter_tables(vocab)
    for text, length, p_entity, kept in (("健が", 1, 0.99, True), ("健が", 1, 0.90, False), ("健太が", 2, 0.60, True)):
        ids = nerlib.encode(vocab, text)
        inp, msk = nerlib.window_arrays(vocab, ids)
        z = torch.full((1, nerlib.SEQ, len(nerlib.LABELS)), math.log(1e-9))
        z[..., 0] = 0.0
        z[0, 1:1 + length, 0] = math.log(1.0 - p_entity)
        z[0, 1:1 + length, nerlib.LABELS.index("I-PER")] = math.log(p_entity)
        f = nerlib.LoneCharacterFilter(_Fixed(z), kanji, names, followers, None, 0.95)
        out = f(torch.tensor([inp]), torch.tensor([msk])).argmax(-1)[0]
        assert (nerlib.LABELS[int(out[1])] != "O") == kept, (text, p_entity)


def check_space_bridge(vocab):
    """A one-kanji person, one space and a person are one full name; a longer surname, another
    separator or a non-kanji before the space leave the spans as they are."""
    cases = [  # text, per-character labels (P: person, .: none), spans expected
        ("林　健太が", "P.PP.", [(0, 4, "PER")]),
        ("原 響、", "P.P.", [(0, 3, "PER")]),
        ("山田　健太", "PP.PP", [(0, 2, "PER"), (3, 5, "PER")]),
        ("林、健太", "P.PP", [(0, 1, "PER"), (2, 4, "PER")]),
        ("Ａ　健太", "P.PP", [(2, 4, "PER")]),
    ]
    kanji, names, followers = _filter_tables(vocab)
    spaces = nerlib.space_classes(vocab)
    for text, marks, spans in cases:
        ids = nerlib.encode(vocab, text)
        assert nerlib.UNK not in ids, text
        inp, msk = nerlib.window_arrays(vocab, ids)
        labels = ["O"] * nerlib.SEQ
        for i, c in enumerate(marks):
            if c == "P":
                labels[1 + i] = "I-PER"
        f = nerlib.LoneCharacterFilter(_fixed_labels(labels), kanji, names, followers, spaces)
        out = f(torch.tensor([inp]), torch.tensor([msk])).argmax(-1)[0]
        got = nerlib.decode_spans([nerlib.LABELS[int(k)] for k in out[1:1 + len(text)]])
        assert got == spans, (text, got)


def check_type_split():
    """The type vote keeps a stretch whole against one character of another type and splits it
    where the type changes for good (a brand and its branch)."""
    cases = [  # per-character types of one stretch, the spans expected
        ("OOOOLLLL", [(0, 4, "ORG"), (4, 8, "LOC")]),
        ("LOOO", [(0, 4, "ORG")]),
        ("OOLOO", [(0, 5, "ORG")]),
        ("OOLLOO", [(0, 6, "ORG")]),
        ("PPPLLL", [(0, 3, "PER"), (3, 6, "LOC")]),
    ]
    name = {"O": "I-ORG", "L": "I-LOC", "P": "I-PER"}
    for types, spans in cases:
        labels = ["O"] + [name[c] for c in types] + ["O"] * (nerlib.SEQ - 1 - len(types))
        v = nerlib.SpanTypeVote(_fixed_labels(labels), nerlib.UNK, 0.5, 3)
        ids = torch.full((1, nerlib.SEQ), 10, dtype=torch.int32)
        out = v(ids, torch.ones(1, nerlib.SEQ, dtype=torch.int32)).argmax(-1)[0]
        got = nerlib.decode_spans([nerlib.LABELS[int(k)] for k in out[1:1 + len(types)]])
        assert got == spans, (types, got)


def check_split_ignores_labels():
    """A document keeps its side of the held-out split when its labels change: the split reads
    the plain text only, for frozen documents and new ones alike."""
    docs = [("blog", "{p:山田}さんと{l:京都}へ"), ("chat", "{p:翔}：OK、{o:ニトリ}{l:南砂町店}で")]
    path = sorted(glob.glob(os.path.join(genre.GENRE_DIR, "*.txt")))[0]
    first = open(path, encoding="utf-8").read().split("\n===\n")[0].strip("\n")
    docs.append((re.sub(r"\d+$", "", os.path.splitext(os.path.basename(path))[0]), first))
    for g, marked in docs:
        plain = genre.parse_doc(marked)[0]
        relabelled = re.sub(r"\{[pol]:([^{}]+)\}", lambda m: "{o:" + m.group(1) + "}", marked)
        assert genre.is_test(g, marked) == genre.is_test(g, plain) == genre.is_test(g, relabelled), marked[:40]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--require-ort", action="store_true", help="fail when onnxruntime-node is not installed")
    a = ap.parse_args()
    torch.set_num_threads(1)
    t0 = time.time()
    with tempfile.TemporaryDirectory(prefix="ner-smoke-") as work:
        def lap(what, t=[time.time()]):
            print("[smoke] %s: %.1f s" % (what, time.time() - t[0]), flush=True)
            t[0] = time.time()
        prepare.main(["--smoke", "--work", work])
        lap("prepare")
        train.main(["--smoke", "--work", work, "--threads", "1", "--steps", "6"])
        train.main(["--smoke", "--work", work, "--threads", "1"])          # resumes at step 6
        lap("train + resume")
        st = torch.load(os.path.join(work, "ckpt", "latest.pt"))
        assert st["step"] == 12, st["step"]
        out = os.path.join(work, "assets")
        ort_args = ["--require-ort"] if a.require_ort else []
        export.main(["--smoke", "--work", work, "--out", out] + ort_args)
        check_contract(out)
        out8 = os.path.join(work, "assets-int8")        # 8-bit weights keep the contract
        export.main(["--smoke", "--work", work, "--out", out8, "--int8"] + ort_args)
        check_contract(out8)
        shipped_vocab = nerlib.read_vocab(os.path.join(nerlib.ASSET_DIR, "vocab.txt"))
        check_lone_filter(shipped_vocab)
        check_space_bridge(shipped_vocab)
        check_lone_min(shipped_vocab)
        check_type_split()
        check_split_ignores_labels()
        lap("export + check")
        rep = evaluate.main(["--work", work])
        assert set(rep) == {"g", "a", "b"}
        lap("evaluate")
    print("smoke OK in %.1f s" % (time.time() - t0))


if __name__ == "__main__":
    try:
        main()
    except SystemExit as e:
        if e.code not in (None, 0):
            print("smoke FAILED:", e.code, file=sys.stderr)
            sys.exit(1)
    except Exception as e:  # any failure must fail the run
        import traceback
        traceback.print_exc()
        print("smoke FAILED", file=sys.stderr)
        sys.exit(1)
