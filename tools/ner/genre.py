"""Our own labelled text of many genres (tools/ner/data/*.txt): reading, the fixed held-out split
and the label-consistency check.

File format: UTF-8, documents separated by a line holding only "===". Entities are written inline
as {p:name} (person), {o:name} (organization) and {l:name} (place or facility); everything else is
plain text. Two entities of one type written back to back are read as one span. The genre is the file name without ".txt" and a trailing number (news2.txt holds more news). A document's side of the held-out split
is read from its plain text only (see held_out), so it never changes as documents are added
elsewhere or as labels are corrected. The files under data/dev/ are a separate
development set, never trained on, used only to choose export options (evaluate.py --sets gdev)."""
import collections
import glob
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nerlib import HERE, stable_hash  # noqa: E402

GENRE_DIR = os.path.join(HERE, "data")
MARK = re.compile(r"\{([pol]):([^{}]+)\}")
TYPE = {"p": "PER", "o": "ORG", "l": "LOC"}
TEST_BUCKETS = 4          # of 10 (was 6 while our own text was scarce; documents only ever leave the held-out part)

KATA = "\u30a1-\u30fa\u30fc\u30fd\u30fe\uff66-\uff9f"
ALNUM = "0-9A-Za-z\uff10-\uff19\uff21-\uff3a\uff41-\uff5a"
RUN = {"kata": re.compile("[" + KATA + "]"), "alnum": re.compile("[" + ALNUM + "]")}


def parse_doc(marked):
    """Marked-up text -> (plain text, [(start, end, type)]). Raises ValueError on stray braces."""
    text, ents, pos = [], [], 0
    n = 0
    for m in MARK.finditer(marked):
        lead = marked[pos:m.start()]
        if "{" in lead or "}" in lead:
            raise ValueError("stray brace near: " + lead[-30:])
        text.append(lead)
        n += len(lead)
        surf, typ = m.group(2), TYPE[m.group(1)]
        if ents and ents[-1][1] == n and ents[-1][2] == typ:
            # two entities of one type that touch ({l:岩手県}{l:平泉町}) are one span: the labels
            # (every character I-<type>) cannot tell them apart
            ents[-1] = (ents[-1][0], n + len(surf), typ)
        else:
            ents.append((n, n + len(surf), typ))
        text.append(surf)
        n += len(surf)
        pos = m.end()
    tail = marked[pos:]
    if "{" in tail or "}" in tail:
        raise ValueError("stray brace near: " + tail[:30])
    text.append(tail)
    return "".join(text), ents


SPLIT_FILE = os.path.join(GENRE_DIR, "split.tsv")
_frozen = None


def frozen_split():
    """{md5 of "genre:<genre>:<plain text>": True when held out} for every document that was in the
    folder when the split was frozen (2026-12-17; it was then a hash of the marked-up text)."""
    global _frozen
    if _frozen is None:
        _frozen = {}
        with open(SPLIT_FILE, encoding="utf-8") as f:
            for line in f:
                key, part = line.split()
                _frozen[key] = part == "test"
    return _frozen


def held_out(genre, text):
    """Held out or not, from the plain text alone, so a document keeps its side when its labels are
    corrected: a document that was there when the split was frozen keeps the side it had; a newer
    one is held out when md5("genre:" + genre + ":" + plain text) % 10 < TEST_BUCKETS."""
    key = "genre:" + genre + ":" + text
    part = frozen_split().get(hashlib.md5(key.encode("utf-8")).hexdigest())
    return part if part is not None else stable_hash(key) % 10 < TEST_BUCKETS


def is_test(genre, marked):
    """`held_out` of a marked-up document."""
    return held_out(genre, parse_doc(marked)[0])


def load(root=GENRE_DIR, split=None):
    """All documents (split None), or only "train" / "test" ones: [{text, entities, genre}]."""
    out = []
    for path in sorted(glob.glob(os.path.join(root, "*.txt"))):
        genre = re.sub(r"\d+$", "", os.path.splitext(os.path.basename(path))[0])   # news2.txt is news
        with open(path, encoding="utf-8") as f:
            raw = f.read()
        for k, block in enumerate(re.split(r"(?m)^===[ \t]*$\n?", raw)):
            marked = block.strip("\n")
            if not marked.strip():
                continue
            try:
                text, ents = parse_doc(marked)
            except ValueError as e:
                raise ValueError("%s, document %d: %s" % (path, k + 1, e))
            test = held_out(genre, text)
            if split is None or (split == "test") == test:
                out.append({"text": text, "entities": ents, "genre": genre, "test": test})
    return out


def edge_problems(text, ents):
    """Entities whose first or last character continues a katakana or alphanumeric run of the
    text outside the entity (a label that cuts a word), as (entity, kind)."""
    bad = []
    for a, b, t in ents:
        for kind, rx in RUN.items():
            if a > 0 and rx.match(text[a]) and rx.match(text[a - 1]):
                bad.append(((a, b, t), "starts inside a %s run" % kind))
            if b < len(text) and rx.match(text[b - 1]) and rx.match(text[b]):
                bad.append(((a, b, t), "ends inside a %s run" % kind))
    return bad


def check(docs, show=20):
    """Label consistency report: cut words, one-character entities, the same surface labelled
    differently, and a surface labelled in one place but left unlabelled elsewhere."""
    lines, problems = [], 0
    typed = collections.defaultdict(collections.Counter)
    for d in docs:
        for (a, b, t), why in edge_problems(d["text"], d["entities"]):
            problems += 1
            if problems <= show:
                lines.append("  %s: %s %s «%s»" % (d["genre"], d["text"][a:b], why, d["text"][max(0, a - 8):b + 8].replace("\n", "⏎")))
        for a, b, t in d["entities"]:
            typed[d["text"][a:b]][t] += 1
            if b - a == 1:
                lines.append("  %s: one-character %s «%s»" % (d["genre"], t, d["text"][max(0, a - 8):b + 8].replace("\n", "⏎")))
    for s, c in typed.items():
        if len(c) > 1:
            lines.append("  %s labelled %s" % (s, dict(c)))
    # surfaces of two or more characters that appear unlabelled somewhere
    surfaces = sorted((s for s in typed if len(s) >= 2), key=len, reverse=True)
    rx = re.compile("|".join(re.escape(s) for s in surfaces)) if surfaces else None
    unl = collections.Counter()
    if rx:
        for d in docs:
            cover = [False] * len(d["text"])
            for a, b, _ in d["entities"]:
                for i in range(a, b):
                    cover[i] = True
            for m in rx.finditer(d["text"]):
                if not any(cover[m.start():m.end()]):
                    unl[m.group(0)] += 1
    for s, c in unl.most_common(30):
        lines.append("  %s unlabelled %d times (labelled %d)" % (s, c, sum(typed[s].values())))
    return problems, lines


def stats(docs):
    per = collections.defaultdict(lambda: collections.Counter())
    for d in docs:
        c = per[d["genre"]]
        c["docs"] += 1
        c["chars"] += len(d["text"])
        for _, _, t in d["entities"]:
            c[t] += 1
            c["entities"] += 1
    return per


def main():
    docs = load()
    for split in ("train", "test"):
        sel = [d for d in docs if d["test"] == (split == "test")]
        per = stats(sel)
        tot = collections.Counter()
        print("%s:" % split)
        for g in sorted(per):
            c = per[g]
            tot.update(c)
            print("  %-10s docs %3d chars %6d entities %4d (PER %d ORG %d LOC %d)" % (g, c["docs"], c["chars"], c["entities"], c["PER"], c["ORG"], c["LOC"]))
        print("  %-10s docs %3d chars %6d entities %4d (PER %d ORG %d LOC %d)" % ("all", tot["docs"], tot["chars"], tot["entities"], tot["PER"], tot["ORG"], tot["LOC"]))
    problems, lines = check(docs)
    print("label check: %d entities cut a katakana/alphanumeric run" % problems)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
