"""Name lists from Debian's dictionaries (mecab-ipadic, mecab-naist-jdic, unidic-mecab, enamdict),
split into disjoint train/test pools."""
import json
import os
import re

from nerlib import stable_hash

IPADIC = "/usr/share/mecab/dic/ipadic"
ENAMDICT = "/usr/share/edict/enamdict"
NAIST = "/usr/share/mecab/dic/naist-jdic-eucjp/naist-jdic.csv"
UNIDIC = "/usr/share/mecab/dic/unidic/lex_3_1.csv"

KATA = re.compile(r"^[ァ-ヴー・]+$")
KANJI_NAME = re.compile(r"^[\u3005\u4e00-\u9fffヶケノ々]+$")
HIRA = re.compile(r"^[ぁ-ゖー]+$")
JA_WORD = re.compile(r"^[\u3005\u3041-\u30ff\u4e00-\u9fffＡ-Ｚａ-ｚ０-９A-Za-z・ー]+$")


def kata2hira(s):
    return "".join(chr(ord(c) - 0x60) if "ァ" <= c <= "ヶ" else c for c in s)


def _lines(path, stride, encoding="euc_jp"):
    with open(path, encoding=encoding, errors="replace") as f:
        for i, line in enumerate(f):
            if stride is None or i % stride == 0:
                yield line


def _ipadic(name, stride=None):
    if True:
        for line in _lines(os.path.join(IPADIC, name), stride):
            p = line.rstrip("\n").split(",")
            if len(p) >= 12:
                yield p


def collect(stride=None):
    """Returns {pool_name: [entry, ...]}; entries are strings or [surface, reading] pairs.
    stride reads only every stride-th line of every file (quick runs)."""
    P = {k: {} for k in ["surname", "given", "kata_given", "kata_surname", "romaji_surname", "romaji_given", "surname_x", "given_x",
                         "place", "city", "org", "station", "kata_word"]}
    for p in _ipadic("Noun.name.csv", stride):
        w, sub, reading = p[0], p[7], kata2hira(p[11])
        if not HIRA.match(reading) or not KANJI_NAME.match(w):
            continue
        if sub == "姓":
            P["surname"][w] = reading
        elif sub == "名":
            P["given"][w] = reading
    for p in _ipadic("Noun.place.csv", stride):
        w = p[0]
        if JA_WORD.match(w) and 2 <= len(w) <= 8:
            if re.search(r"[市区町村郡]$", w) and len(w) >= 3:
                P["city"][w] = 1
            else:
                P["place"][w] = 1
    for p in _ipadic("Noun.org.csv", stride):
        w = p[0]
        if JA_WORD.match(w) and 2 <= len(w) <= 14:
            P["org"][w] = 1
    for p in _ipadic("Noun.csv", stride):
        w = p[0]
        if KATA.match(w) and 3 <= len(w) <= 8 and p[5] == "一般":
            P["kata_word"][w] = 1
    # the same kinds of proper noun from mecab-naist-jdic (IPA layout) and unidic (reading in field 10)
    for path, enc, rd in ((NAIST, "euc_jp", 11), (UNIDIC, "utf-8", 10)):
        if not os.path.exists(path):
            continue
        for line in _lines(path, stride, enc):
            p = line.rstrip("\n").split(",")
            if len(p) <= rd or p[4] != "名詞" or p[5] != "固有名詞":
                continue
            w, kind, sub, reading = p[0], p[6], p[7], kata2hira(p[rd])
            if kind == "人名" and KANJI_NAME.match(w) and HIRA.match(reading):
                if sub == "姓" and w not in P["surname"]:
                    P["surname_x"][w] = reading
                elif sub == "名" and w not in P["given"]:
                    P["given_x"][w] = reading
            elif kind in ("地域", "地名") and JA_WORD.match(w) and 2 <= len(w) <= 8 and sub != "国":
                P["place"][w] = 1
            elif kind == "組織" and JA_WORD.match(w) and 2 <= len(w) <= 14:
                P["org"][w] = 1
    rx = re.compile(r"^(\S+)(?: \[([^\]]+)\])? /\(([a-z,]+)\) ([^/]+)/")
    if True:
        for line in _lines(ENAMDICT, stride):
            m = rx.match(line)
            if not m:
                continue
            w, reading, tags, roman = m.group(1), m.group(2), set(m.group(3).split(",")), m.group(4)
            if KATA.match(w) and 2 <= len(w) <= 9 and "・" not in w:
                if "s" in tags:
                    P["kata_surname"][w] = 1
                if tags & {"g", "m", "f"}:
                    P["kata_given"][w] = 1
                if "u" in tags and len(w) >= 3:
                    P["kata_surname" if stable_hash(w) % 2 else "kata_given"][w] = 1
                continue
            if reading and HIRA.match(reading) and KANJI_NAME.match(w) and len(w) <= 4:
                if "s" in tags and len(w) >= 1:
                    if w not in P["surname"]:
                        P["surname_x"][w] = reading
                    if re.match(r"^[A-Z][a-z]{2,}$", roman):
                        P["romaji_surname"][roman] = 1
                if tags & {"g", "m", "f"}:
                    if w not in P["given"]:
                        P["given_x"][w] = reading
                    if re.match(r"^[A-Z][a-z]{2,}$", roman):
                        P["romaji_given"][roman] = 1
            if "st" in tags and JA_WORD.match(w) and w.endswith("駅"):
                P["station"][w] = 1
            elif tags & {"c", "o"} and JA_WORD.match(w) and 2 <= len(w) <= 14:
                P["org"][w] = 1
            elif tags == {"p"} and JA_WORD.match(w) and 2 <= len(w) <= 6 and not KATA.match(w):
                P["place"][w] = 1
    out = {}
    for k, dct in P.items():
        out[k] = sorted([w, r] if isinstance(r, str) else w for w, r in dct.items())
    return out


def split(pools, test_mod=10):
    """Disjoint pools: an entry is held out for testing when its hash falls in one bucket of test_mod."""
    tr, te = {}, {}
    for k, v in pools.items():
        key = lambda e: e[0] if isinstance(e, list) else e
        te[k] = [e for e in v if stable_hash("name:" + key(e)) % test_mod == 0]
        tr[k] = [e for e in v if stable_hash("name:" + key(e)) % test_mod != 0]
    return tr, te


def one_kanji_names():
    """The kanji that mecab-ipadic or unidic-mecab lists on its own as a surname or a given name
    (林, 辻, 健, 隼), sorted.  Both dictionaries are required: a list built without one of them
    would silently drop names from the lone-character filter."""
    out = set()
    for p in _ipadic("Noun.name.csv"):
        if len(p[0]) == 1 and p[7] in ("姓", "名"):
            out.add(p[0])
    for line in _lines(UNIDIC, None, "utf-8"):
        p = line.split(",")
        if len(p) > 7 and len(p[0]) == 1 and p[6] == "人名" and p[7] in ("姓", "名"):
            out.add(p[0])
    return sorted(c for c in out if KANJI_NAME.match(c))


ONE_KANJI_HEADER = """\
# Kanji that are a whole surname or a whole given name on their own (林, 辻, 健, 隼), one per line:
# the single-kanji entries tagged 人名,姓 or 人名,名 in Debian's mecab-ipadic (Noun.name.csv;
# Copyright 2000-2003 Nara Institute of Science and Technology) and unidic-mecab (lex_3_1.csv;
# Copyright 2011-2018 The UniDic Consortium, used under BSD-3-Clause). Their licence texts are in
# one_kanji_names.NOTICE. Made by: /usr/bin/python3 tools/ner/names.py --one-kanji
"""


if __name__ == "__main__":
    import sys
    if sys.argv[1:] == ["--one-kanji"]:
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "one_kanji_names.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(ONE_KANJI_HEADER + "\n".join(one_kanji_names()) + "\n")
        print("wrote", path)
        sys.exit(0)
    pools = collect()
    for k, v in pools.items():
        print(k, len(v), v[:3])
