"""Japanese text from Debian's own files, used as (nearly) entity-free context: the Japanese
message catalogues under /usr/share/locale/ja and the Japanese manual pages of manpages-ja.
Everything is trained as "no entity"; parts that name people (translator credits, authors,
copyright, bug-report and history sections) are left out."""
import glob
import gettext
import gzip
import os
import re

JA = re.compile(r"[\u3041-\u30ff\u4e00-\u9fff]")
# catalogues of country, language, script and currency names are lists of entities, not context
SKIP_MO = re.compile(r"^(iso_|iso-)")
SKIP_SECTIONS = re.compile(r"(著者|作者|翻訳|訳者|著作権|AUTHOR|COPYRIGHT|報告|REPORTING|BUGS|バグ|履歴|HISTORY|COLOPHON|"
                           r"コロフォン|謝辞|貢献|THANKS|CREDITS|関連項目|SEE ALSO|例|EXAMPLE)", re.I)
ROFF_ESC = re.compile(r"\\f(\[[^\]]*\]|\(..|.)|\\[&/,:%|^~]|\\\(..|\\\*\(..|\\\*.|\\s[-+]?\d+|\\e")
PERSONISH = re.compile(r"[A-Z][a-z]+ [A-Z][a-z]+|@|https?://|Copyright|\(C\)|©")


def _clean(s):
    s = ROFF_ESC.sub("", s).replace("\\-", "-").replace("\\ ", " ").replace("\\", "")
    s = re.sub(r"%(\d+\$)?[-+ #0]*\d*(\.\d+)?[hlLqjzt]*[diouxXeEfFgGcsp%]", "", s)   # printf formats
    s = re.sub(r"[ \t]+", " ", s).strip()
    return s


def message_catalogues(root="/usr/share/locale/ja/LC_MESSAGES"):
    out = []
    for path in sorted(glob.glob(os.path.join(root, "*.mo"))):
        if SKIP_MO.match(os.path.basename(path)):
            continue
        try:
            with open(path, "rb") as f:
                cat = gettext.GNUTranslations(f)._catalog
        except Exception:
            continue
        for k, v in cat.items():
            key = k[0] if isinstance(k, tuple) else k
            if not key or "translator" in str(key).lower() or not isinstance(v, str):
                continue
            for line in v.split("\n"):
                line = _clean(line)
                if len(line) >= 4 and JA.search(line) and not PERSONISH.search(line):
                    out.append(line)
    return out


def manual_pages(root="/usr/share/man/ja"):
    out = []
    for path in sorted(glob.glob(os.path.join(root, "man*", "*.gz"))):
        try:
            with gzip.open(path, "rt", encoding="utf-8", errors="strict") as f:
                lines = f.read().split("\n")
        except Exception:
            continue
        skip, para = False, []
        for ln in lines:
            if ln.startswith((".SH", ".SS")):
                skip = bool(SKIP_SECTIONS.search(ln))
                if para:
                    out.append(" ".join(para))
                    para = []
                continue
            if skip or ln.startswith(("'", ".\\\"", "\\\"")):
                continue
            if ln.startswith("."):
                if ln[:3] in (".PP", ".TP", ".LP", ".IP", ".P", ".HP") and para:
                    out.append("".join(para))
                    para = []
                continue
            t = _clean(ln)
            if t:
                para.append(t)
        if para:
            out.append("".join(para))
    return [p for p in out if len(p) >= 8 and JA.search(p) and not PERSONISH.search(p)]


def collect():
    """Unique texts, catalogue messages first."""
    seen, out = set(), []
    for t in message_catalogues() + manual_pages():
        if t not in seen:
            seen.add(t)
            out.append(t)
    return out


if __name__ == "__main__":
    import random
    texts = collect()
    print(len(texts), sum(map(len, texts)))
    for t in random.Random(1).sample(texts, 25):
        print("-", t[:160])
