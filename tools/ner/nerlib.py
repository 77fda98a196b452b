"""Shared pieces of the named-entity recipe: labels, vocabulary, model, windows, scoring."""
import hashlib
import json
import math
import os

import torch
import torch.nn as nn

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
DATA_DIR = os.environ.get("NER_DATA", os.path.abspath(os.path.join(REPO, "..", "shared", "data", "ner-wikipedia-dataset")))
WORK_DIR = os.environ.get("NER_WORK", "/work/ckpt/ner")
ASSET_DIR = os.path.join(REPO, "assets", "ner")

TYPES = ["PER", "ORG", "LOC"]
LABELS = ["O"] + [p + t for t in TYPES for p in ("B-", "I-")]
LABEL_ID = {l: i for i, l in enumerate(LABELS)}
SPECIALS = ["[UNK]", "[CLS]", "[SEP]", "[PAD]"]
UNK, CLS, SEP, PAD = 0, 1, 2, 3
SEQ = 256          # tensor length of one window
WIN = SEQ - 2      # characters per window
STRIDE = 206       # window advance: 48 characters of overlap

# Wikipedia dataset types -> ours.  Facilities (stations, schools, hospitals, buildings, temples)
# become LOC: in a business document they pin down where a person lives, works or studied.
# Products and events are not masked and stay O.
WIKI_TYPE = {"人名": "PER", "法人名": "ORG", "政治的組織名": "ORG", "その他の組織名": "ORG",
             "地名": "LOC", "施設名": "LOC"}


def stable_hash(s):
    return int(hashlib.md5(s.encode("utf-8")).hexdigest()[:8], 16)


def wiki_is_test(curid):
    """The fixed 20 % held out of the Wikipedia sentences, chosen by page id."""
    return stable_hash("curid:" + str(curid)) % 5 == 0


def load_wiki(path=None):
    path = path or os.path.join(DATA_DIR, "ner.json")
    with open(path, encoding="utf-8") as f:
        raw = json.load(f)
    out = []
    for r in raw:
        ents = []
        for e in r["entities"]:
            t = WIKI_TYPE.get(e["type"])
            if t:
                ents.append((e["span"][0], e["span"][1], t))
        out.append({"curid": str(r["curid"]), "text": r["text"], "entities": sorted(ents)})
    return out


# ---------------------------------------------------------------- vocabulary
def write_vocab(path, chars):
    toks = SPECIALS + [c for c in chars if c not in ("\n",) and c not in SPECIALS]
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(toks) + "\n")


def read_vocab(path):
    """Same rules as the application's loader: split at LF, drop one trailing empty line."""
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    vocab = {}
    for i, t in enumerate(lines):
        vocab[t] = i
    for s in SPECIALS:
        if s not in vocab:
            raise ValueError("vocab lacks " + s)
    return vocab


def encode(vocab, text):
    unk = vocab["[UNK]"]
    return [vocab.get(c, unk) for c in text]


def window_arrays(vocab, ids):
    m = len(ids)
    assert m <= WIN
    inp = [vocab["[CLS]"]] + list(ids) + [vocab["[SEP]"]] + [vocab["[PAD]"]] * (SEQ - m - 2)
    mask = [1] * (m + 2) + [0] * (SEQ - m - 2)
    return inp, mask


# ---------------------------------------------------------------- model
class Block(nn.Module):
    def __init__(self, d, heads, ff, drop):
        super().__init__()
        self.h = heads
        self.ln1 = nn.LayerNorm(d)
        self.qkv = nn.Linear(d, 3 * d)
        self.proj = nn.Linear(d, d)
        self.ln2 = nn.LayerNorm(d)
        self.ff1 = nn.Linear(d, ff)
        self.ff2 = nn.Linear(ff, d)
        self.drop = nn.Dropout(drop)

    def forward(self, x, bias):
        b, t, d = x.shape
        h = self.ln1(x)
        q, k, v = self.qkv(h).reshape(b, t, 3, self.h, d // self.h).permute(2, 0, 3, 1, 4)
        att = torch.matmul(q, k.transpose(-1, -2)) * (1.0 / math.sqrt(d // self.h)) + bias
        att = self.drop(torch.softmax(att, dim=-1))
        y = torch.matmul(att, v).transpose(1, 2).reshape(b, t, d)
        x = x + self.drop(self.proj(y))
        x = x + self.drop(self.ff2(self.drop(torch.nn.functional.gelu(self.ff1(self.ln2(x))))))
        return x


class CharTagger(nn.Module):
    """Character embeddings, a local convolution, pre-norm transformer blocks, one label head."""

    def __init__(self, vocab_size, n_labels=len(LABELS), d=192, layers=4, heads=4, ff=768, drop=0.1):
        super().__init__()
        self.cfg = dict(vocab_size=vocab_size, n_labels=n_labels, d=d, layers=layers, heads=heads, ff=ff, drop=drop)
        self.emb = nn.Embedding(vocab_size, d)
        self.pos = nn.Parameter(torch.zeros(1, SEQ, d))
        nn.init.normal_(self.pos, std=0.02)
        # width-3 convolution written as a linear map over shifted copies (the Conv1d backward of
        # Debian's torch 1.13 CPU build returned garbage gradients here)
        self.conv = nn.Linear(3 * d, d)
        self.blocks = nn.ModuleList([Block(d, heads, ff, drop) for _ in range(layers)])
        self.ln = nn.LayerNorm(d)
        self.head = nn.Linear(d, n_labels)
        self.drop = nn.Dropout(drop)

    def forward(self, input_ids, attention_mask):
        t = input_ids.shape[1]
        x = self.emb(input_ids.long()) + self.pos[:, :t]
        left = torch.nn.functional.pad(x[:, :-1], (0, 0, 1, 0))
        right = torch.nn.functional.pad(x[:, 1:], (0, 0, 0, 1))
        x = x + torch.nn.functional.gelu(self.conv(torch.cat([left, x, right], dim=-1)))
        x = self.drop(x)
        bias = (1.0 - attention_mask.to(x.dtype))[:, None, None, :] * -10000.0
        for blk in self.blocks:
            x = blk(x, bias)
        return self.head(self.ln(x))


class FoldBegin(nn.Module):
    """For a model trained on I- labels only: each I-<type> score becomes logsumexp(B-, I-) of its
    type and each B- score is pushed 30 below it, so B- is never the argmax and no leftover B-
    prediction can split a span.  The output keeps all labels and its shape."""

    def __init__(self, model):
        super().__init__()
        self.model = model

    def forward(self, input_ids, attention_mask):
        z = self.model(input_ids, attention_mask)
        cols = [z[..., 0:1]]
        for k in range(len(TYPES)):
            b, i = z[..., 1 + 2 * k:2 + 2 * k], z[..., 2 + 2 * k:3 + 2 * k]
            m = torch.maximum(b, i)
            merged = m + torch.log(torch.exp(b - m) + torch.exp(i - m))
            cols += [merged - 30.0, merged]
        return torch.cat(cols, dim=-1)


class ConvBlock(nn.Module):
    """Pre-norm residual block: width-3 dilated convolution (a linear map over shifted copies) + GELU."""

    def __init__(self, d, dilation, drop):
        super().__init__()
        self.k = dilation
        self.ln = nn.LayerNorm(d)
        self.conv = nn.Linear(3 * d, 2 * d)
        self.out = nn.Linear(2 * d, d)
        self.drop = nn.Dropout(drop)

    def forward(self, x, keep):
        h = self.ln(x) * keep
        k = self.k
        left = torch.nn.functional.pad(h[:, :-k], (0, 0, k, 0))
        right = torch.nn.functional.pad(h[:, k:], (0, 0, 0, k))
        return x + self.drop(self.out(torch.nn.functional.gelu(self.conv(torch.cat([left, h, right], dim=-1)))))


class ConvTagger(nn.Module):
    """Character embeddings, dilated convolution blocks (local context of about 40 characters),
    then transformer blocks for the rest of the window, one label head."""

    def __init__(self, vocab_size, n_labels=len(LABELS), d=192, dilations=(1, 2, 4, 8, 1, 2), layers=1, heads=4,
                 ff=768, drop=0.1, arch="cnn"):
        super().__init__()
        self.emb = nn.Embedding(vocab_size, d)
        nn.init.normal_(self.emb.weight, std=0.1)
        self.pos = nn.Parameter(torch.zeros(1, SEQ, d))
        nn.init.normal_(self.pos, std=0.02)
        self.convs = nn.ModuleList([ConvBlock(d, k, drop) for k in dilations])
        self.blocks = nn.ModuleList([Block(d, heads, ff, drop) for _ in range(layers)])
        self.ln = nn.LayerNorm(d)
        self.head = nn.Linear(d, n_labels)
        self.drop = nn.Dropout(drop)

    def forward(self, input_ids, attention_mask):
        t = input_ids.shape[1]
        keep = attention_mask.to(torch.float32)[..., None]
        x = self.drop(self.emb(input_ids.long()) + self.pos[:, :t])
        for c in self.convs:
            x = c(x, keep)
        bias = (1.0 - attention_mask.to(x.dtype))[:, None, None, :] * -10000.0
        for blk in self.blocks:
            x = blk(x, bias)
        return self.head(self.ln(x))


def build_model(cfg):
    if cfg.get("arch") == "cnn":
        return ConvTagger(**cfg)
    return CharTagger(**{k: v for k, v in cfg.items() if k != "arch"})


# ---------------------------------------------------------------- decoding (as the application does it)
def decode_spans(labels):
    spans, cur = [], None
    for i, l in enumerate(labels):
        if l.startswith("B-"):
            if cur:
                spans.append(tuple(cur))
            cur = [i, i + 1, l[2:]]
        elif l.startswith("I-"):
            if cur and cur[2] == l[2:]:
                cur[1] = i + 1
            else:
                if cur:
                    spans.append(tuple(cur))
                cur = [i, i + 1, l[2:]]
        else:
            if cur:
                spans.append(tuple(cur))
            cur = None
    if cur:
        spans.append(tuple(cur))
    return spans


def windows_of(n):
    s = 0
    while True:
        e = min(s + WIN, n)
        yield s, e
        if e == n:
            return
        s += STRIDE


@torch.no_grad()
def detect(model, vocab, text, batch=16):
    """Window, run, decode and merge exactly like the detector; returns [(start, end, type)]."""
    n = len(text)
    if n == 0:
        return []
    wins = list(windows_of(n))
    ids_all = encode(vocab, text)
    cands = []
    for b0 in range(0, len(wins), batch):
        chunk = wins[b0:b0 + batch]
        arr = [window_arrays(vocab, ids_all[s:e]) for s, e in chunk]
        inp = torch.tensor([a[0] for a in arr], dtype=torch.int32)
        msk = torch.tensor([a[1] for a in arr], dtype=torch.int32)
        logits = model(inp, msk).double()
        prob = torch.softmax(logits, -1)
        best = logits.argmax(-1)
        for j, (s, e) in enumerate(chunk):
            m = e - s
            labs = [LABELS[k] for k in best[j, 1:m + 1].tolist()]
            pr = prob[j, 1:m + 1].gather(-1, best[j, 1:m + 1, None])[:, 0].tolist()
            for a, bb, t in decode_spans(labs):
                cands.append((s + a, s + bb, t, sum(pr[a:bb]) / (bb - a)))
    cands.sort(key=lambda c: (-(c[1] - c[0]), -c[3], c[0]))
    kept = []
    for c in cands:
        if all(not (c[0] < k[1] and k[0] < c[1]) for k in kept):
            kept.append(c)
    kept.sort()
    return [(a, b, t) for a, b, t, _ in kept]


# ---------------------------------------------------------------- scoring
def score(golds, preds, types=TYPES):
    """golds/preds: lists (one per document) of (start, end, type). Exact-span and overlap P/R/F1."""
    res = {}
    for t in list(types) + ["ALL"]:
        sel = (lambda x: True) if t == "ALL" else (lambda x, t=t: x[2] == t)
        ne = tp_e = np_ = tpo_p = tpo_r = ng = 0
        for g, p in zip(golds, preds):
            g = [x for x in g if sel(x) and x[2] in types]
            p = [x for x in p if sel(x) and x[2] in types]
            gs = set(g)
            ng += len(g)
            np_ += len(p)
            tp_e += sum(1 for x in p if x in gs)
            tpo_p += sum(1 for x in p if any(x[2] == y[2] and x[0] < y[1] and y[0] < x[1] for y in g))
            tpo_r += sum(1 for y in g if any(x[2] == y[2] and x[0] < y[1] and y[0] < x[1] for x in p))

        def prf(tp_p, tp_r):
            pr = tp_p / np_ if np_ else 0.0
            rc = tp_r / ng if ng else 0.0
            f = 2 * pr * rc / (pr + rc) if pr + rc else 0.0
            return pr, rc, f

        res[t] = {"n_gold": ng, "n_pred": np_, "exact": prf(tp_e, tp_e), "overlap": prf(tpo_p, tpo_r)}
    return res


def format_score(title, res):
    lines = [title, "  type  gold  pred | exact P    R    F1  | overlap P  R    F1"]
    for t, r in res.items():
        e, o = r["exact"], r["overlap"]
        lines.append("  %-4s %5d %5d | %.3f %.3f %.3f | %.3f %.3f %.3f" % (t, r["n_gold"], r["n_pred"], *e, *o))
    return "\n".join(lines)


class Smooth(nn.Module):
    """Averages each character's label probabilities with those of its neighbours (weights
    `weights`, centre first, then distance 1, 2, ...), counting only text positions, and returns
    the log of the result as the logits.  Removes isolated one-character label flips inside a
    name, which the per-character argmax of the detector would otherwise turn into broken spans."""

    def __init__(self, model, weights):
        super().__init__()
        self.model = model
        self.weights = [float(w) for w in weights]

    def forward(self, input_ids, attention_mask):
        z = self.model(input_ids, attention_mask)
        p = torch.softmax(z, dim=-1)
        m = attention_mask.to(p.dtype)
        t = z.shape[1]
        # text positions: unmasked, not [CLS] (position 0), not [SEP] (the last unmasked one)
        nxt = torch.nn.functional.pad(m[:, 1:], (0, 1))
        tm = m * nxt
        tm = torch.cat([torch.zeros_like(tm[:, :1]), tm[:, 1:]], dim=1)[..., None]
        pm = p * tm
        num = pm * self.weights[0]
        den = tm * self.weights[0]
        for k, w in enumerate(self.weights[1:], start=1):
            for shifted_p, shifted_m in ((torch.nn.functional.pad(pm[:, k:], (0, 0, 0, k)), torch.nn.functional.pad(tm[:, k:], (0, 0, 0, k))),
                                         (torch.nn.functional.pad(pm[:, :t - k], (0, 0, k, 0)), torch.nn.functional.pad(tm[:, :t - k], (0, 0, k, 0)))):
                num = num + w * shifted_p
                den = den + w * shifted_m
        q = num / torch.clamp(den, min=1e-6)
        q = torch.where(tm > 0, q, p)
        return torch.log(torch.clamp(q, min=1e-12))


KATAKANA_RUN = set(chr(c) for c in range(0x30A1, 0x30FB)) | {"ー", "ヽ", "ヾ"} | set(chr(c) for c in range(0xFF66, 0xFFA0))
ALNUM_RUN = set("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") | \
    set(chr(c) for c in range(0xFF10, 0xFF1A)) | set(chr(c) for c in range(0xFF21, 0xFF3B)) | set(chr(c) for c in range(0xFF41, 0xFF5B))


def token_table(vocab, value):
    """[value(token) for every vocabulary id], the constant tables of the export-time layers."""
    out = [value("")] * (max(vocab.values()) + 1)
    for tok, i in vocab.items():
        out[i] = value(tok)
    return out


def run_classes(vocab):
    """Per vocabulary id: 1 for a katakana character, 2 for an ASCII or full-width letter or digit,
    0 for everything else (kanji, hiragana, symbols, special tokens)."""
    return token_table(vocab, lambda tok: 1 if tok in KATAKANA_RUN else 2 if tok in ALNUM_RUN else 0)


class RunVote(nn.Module):
    """Gives every character of a maximal katakana run, and of a maximal run of letters and digits,
    the mean of the run's label probabilities, so that a span can neither begin nor end inside such
    a word and no lone character of a loanword or a number becomes an entity of its own.  Every other
    character keeps its own probabilities.  Output: the log of the result, shape unchanged."""

    def __init__(self, model, classes):
        super().__init__()
        self.model = model
        self.register_buffer("classes", torch.tensor(classes, dtype=torch.int64))

    def forward(self, input_ids, attention_mask):
        z = self.model(input_ids, attention_mask)
        p = torch.softmax(z, dim=-1)
        c = self.classes[input_ids.long()] * attention_mask.long()          # [B, T]
        prev = torch.nn.functional.pad(c[:, :-1], (1, 0), value=-1)
        start = ((c == 0) | (c != prev)).to(torch.int64)
        run = torch.cumsum(start, dim=1)                                    # run number of each position
        same = (run[:, :, None] == run[:, None, :]).to(p.dtype)             # [B, T, T]
        q = torch.matmul(same, p) / same.sum(-1, keepdim=True)
        return torch.log(torch.clamp(q, min=1e-12))


def _is_kanji(tok):
    return len(tok) == 1 and ("\u4e00" <= tok <= "\u9fff" or "\u3400" <= tok <= "\u4dbf" or tok in "々〆")


def kanji_classes(vocab):
    """Per vocabulary id: 1 for a kanji (CJK unified ideographs and their extension A, 々, 〆),
    0 for everything else."""
    return token_table(vocab, lambda tok: int(_is_kanji(tok)))


# first characters of the titles written straight after a surname: 君, 様, 氏, 殿, 先生, 選手, 部長,
# 課長, 係長, 監督, 副会長, 社長, 会長, 院長, 店長, 室長, 主任, 教授, 医師, 議員, 専務, 常務, 理事,
# 委員, 記者
ONE_KANJI_TITLES = "君様氏殿先選部課係監副社会院店室主教医議専常理委記"


ONE_KANJI_NAMES = os.path.join(HERE, "one_kanji_names.txt")


def one_kanji_names(vocab, path=ONE_KANJI_NAMES):
    """Per vocabulary id: True for a kanji that the names list (one_kanji_names.txt, made from
    mecab-ipadic and unidic-mecab by names.py --one-kanji) holds as a whole surname or given name
    (林, 辻, 健, 隼), False for everything else.  A missing list is an error: without it every
    one-kanji person would silently disappear."""
    with open(path, encoding="utf-8") as f:
        names = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    return token_table(vocab, lambda tok: tok in names)


# hiragana that may follow a name written with one kanji: particles (健が, 林の, 翔から) and the
# first characters of honorifics (蓮くん, 陳さん, 栞ちゃん); any other hiragana after a kanji is
# mostly its okurigana (平らな, 巻き, 長い), which makes the kanji part of a word
NAME_PARTICLES = "はがのをにともへやかでくさちたまよねだじ"


def space_classes(vocab):
    """Per vocabulary id: True for a space (U+0020) or an ideographic space (U+3000)."""
    return token_table(vocab, lambda tok: tok in (" ", "\u3000"))


def follower_classes(vocab, titles=ONE_KANJI_TITLES, particles=NAME_PARTICLES):
    """Per vocabulary id: True for a character that may follow a one-kanji name (a title, one of
    `particles`, or anything that is neither kanji nor hiragana: punctuation, a space, the end)."""
    def ok(tok):
        hiragana = len(tok) == 1 and "\u3041" <= tok <= "\u309f"
        return (len(tok) == 1 and (tok in titles or tok in particles)) or not (_is_kanji(tok) or hiragana)
    return token_table(vocab, ok)


class LoneCharacterFilter(nn.Module):
    """Turns a one-character span into "O" unless it is a person written with one kanji that is a
    known one-kanji name and stands apart from other kanji and from okurigana (林さん, 健：, 翔君;
    not 飼|い主, 長|男, 平|らな):
    a single hiragana, symbol or digit is never a name here, and a one-character organization or
    place is a piece of a word (部, 局, 区) far more often than a name.  Spans are read as the
    detector reads them (a maximal stretch of entity labels of one type).  With `spaces` (a table of
    the space characters), a one-kanji person followed by one space and another person first becomes
    the start of a full name (林　健太, 原 響): the space joins the two, so the surname is no longer a
    span of its own.  Output: logits whose argmax is "O" at the removed characters, I-PER at a
    joining space, and unchanged elsewhere."""

    def __init__(self, model, kanji, names, followers, spaces=None, min_score=0.0):
        super().__init__()
        self.model = model
        # a one-kanji name carries less evidence than any longer span: it stays only when its
        # entity probability (the type vote's, read back from its log) reaches min_score
        self.min_log = math.log(min_score) if min_score > 0 else -math.inf
        self.register_buffer("kanji", torch.tensor(kanji, dtype=torch.bool))
        self.register_buffer("names", torch.tensor(names, dtype=torch.bool))
        self.register_buffer("followers", torch.tensor(followers, dtype=torch.bool))
        self.bridge = spaces is not None
        if self.bridge:
            self.register_buffer("spaces", torch.tensor(spaces, dtype=torch.bool))

    def forward(self, input_ids, attention_mask):
        z = self.model(input_ids, attention_mask)
        lab = z.argmax(-1)                                                  # [B, T]
        ids = input_ids.long()
        # [CLS] and [SEP] are never part of a span: an entity label on them must not shelter a
        # lone character at the start or end of the window
        ent = (lab > 0) & (attention_mask > 0) & (ids != CLS) & (ids != SEP)
        typ = torch.where(ent, (lab - 1) // 2, torch.full_like(lab, -1))
        prev = torch.nn.functional.pad(typ[:, :-1], (1, 0), value=-1)
        nxt = torch.nn.functional.pad(typ[:, 1:], (0, 1), value=-1)
        join = torch.zeros_like(ent)
        if self.bridge:
            # 林|␣|健太: a one-kanji person, one space, a person -> one full name (type 0 is PER)
            prev2 = torch.nn.functional.pad(typ[:, :-2], (2, 0), value=-1)
            prev_id1 = torch.nn.functional.pad(ids[:, :-1], (1, 0), value=CLS)
            join = self.spaces[ids] & ~ent & (prev == 0) & (nxt == 0) & (prev2 != 0) & self.kanji[prev_id1]
            ent = ent | join
            typ = torch.where(join, torch.zeros_like(typ), typ)
            prev = torch.nn.functional.pad(typ[:, :-1], (1, 0), value=-1)
            nxt = torch.nn.functional.pad(typ[:, 1:], (0, 1), value=-1)
        lone = ent & (prev != typ) & (nxt != typ)
        # a one-kanji name is a kanji that the names list holds as a whole surname or given name,
        # standing on its own: no kanji before it, and after it no kanji but a title (君, 様) and
        # no hiragana but a particle or an honorific (健が, 蓮くん; not 平らな, 巻き)
        prev_id = torch.nn.functional.pad(ids[:, :-1], (1, 0), value=CLS)
        next_id = torch.nn.functional.pad(ids[:, 1:], (0, 1), value=SEP)
        # [SEP] after the last character of a full window is a cut, not the end of the text: what
        # follows is unseen here, and the next window, which overlaps this one, judges the
        # character with its context
        full = (attention_mask > 0).all(dim=-1, keepdim=True)
        cut = (next_id == SEP) & full
        alone = ~self.kanji[prev_id] & self.followers[next_id] & ~cut
        keep = (typ == 0) & self.kanji[ids] & self.names[ids] & alone        # type 0 is PER
        if self.min_log > -math.inf:
            keep = keep & (z[..., 2] >= self.min_log)
        drop = lone & ~keep
        o = z.max(-1).values + 1.0
        first = torch.where(drop, o, torch.where(join, z[..., 0] - 1.0, z[..., 0]))
        per = torch.where(join, torch.maximum(z[..., 0], z[..., 2]) + 1.0, z[..., 2])    # I-PER
        return torch.cat([first[..., None], z[..., 1:2], per[..., None], z[..., 3:]], dim=-1)


class SpanTypeVote(nn.Module):
    """Decides entity or not per character by the total probability of the entity labels (entity
    when it exceeds `threshold`, 0.5: when it outweighs "O"), then gives each maximal stretch of entity characters the one type with the highest summed
    probability over the stretch, so a name can no longer break into one-character pieces of
    different types (京|都 as LOC|ORG).  An entity character's output puts its entity probability on
    I-<chosen type> and keeps P(O); every other character comes out as "O".  Two entities of
    different types that touch come out as one span (0.8 % of the Wikipedia entities touch one of
    another type).  An unknown character ([UNK], which is also what a line feed becomes) is an
    entity character only between two known entity characters, so a name at the start or end of a
    line no longer takes the line break into its span."""

    def __init__(self, model, unk_id=UNK, threshold=0.5, split_run=0):
        super().__init__()
        self.model = model
        self.unk_id = unk_id
        self.threshold = float(threshold)
        self.split_run = int(split_run)

    def _type_change(self, ent, typ):
        """True where a stretch changes type for good: the `split_run` characters before the
        position are entity characters of one type and the `split_run` from it on are of another
        (青森銀行|弘前支店).  A single character of another type (京|都) never splits."""
        k = self.split_run
        typ = torch.where(ent, typ, torch.full_like(typ, -1))
        T = typ.shape[1]
        pad = torch.nn.functional.pad(typ, (k, k), value=-1)
        before = [pad[:, k - j:k - j + T] for j in range(1, k + 1)]          # typ[t-1] .. typ[t-k]
        after = [pad[:, k + j:k + j + T] for j in range(0, k)]               # typ[t] .. typ[t+k-1]
        ok = (before[0] >= 0) & (after[0] >= 0) & (before[0] != after[0])
        for x in before[1:]:
            ok = ok & (x == before[0])
        for x in after[1:]:
            ok = ok & (x == after[0])
        return ok

    def forward(self, input_ids, attention_mask):
        z = self.model(input_ids, attention_mask)
        p = torch.softmax(z, dim=-1)
        n_types = (p.shape[-1] - 1) // 2
        p_o = p[..., 0]
        ent = (p_o < 1.0 - self.threshold) & (attention_mask > 0)            # [B, T]
        unk = input_ids == self.unk_id
        known = ent & ~unk
        inner = torch.nn.functional.pad(known[:, :-1], (1, 0), value=False) & \
            torch.nn.functional.pad(known[:, 1:], (0, 1), value=False)
        ent = ent & (~unk | inner)
        prev = torch.nn.functional.pad(ent[:, :-1], (1, 0), value=False)
        start = (~ent) | (~prev)
        per_type = p[..., 1:].reshape(p.shape[0], p.shape[1], n_types, 2).sum(-1)   # B- + I- per type
        if self.split_run > 0:
            start = start | self._type_change(ent, per_type.argmax(-1))
        run = torch.cumsum(start.to(torch.int64), dim=1)
        both = (ent[:, :, None] & ent[:, None, :]).to(p.dtype)
        same = (run[:, :, None] == run[:, None, :]).to(p.dtype) * both       # entity stretches only
        summed = torch.matmul(same, per_type)                                # [B, T, n_types]
        best = torch.nn.functional.one_hot(summed.argmax(-1), n_types).to(p.dtype)
        p_e = 1.0 - p_o
        eps = torch.full_like(p_o, 1e-9)
        inside = [p_o]
        for k in range(n_types):
            inside += [eps, best[..., k] * p_e + (1.0 - best[..., k]) * eps]
        q_ent = torch.stack(inside, dim=-1)
        # a character that is not an entity character must come out as "O" even when one entity
        # label alone outscored it (below the threshold, or an [UNK] at a stretch's edge)
        q_out = torch.cat([torch.maximum(p_o, p_e + 1e-6)[..., None], p[..., 1:]], dim=-1)
        q = torch.where(ent[..., None], q_ent, q_out)
        return torch.log(torch.clamp(q, min=1e-12))
