"""Debian's Japanese fonts, split into the fonts used for training and the fonts held out for
evaluation (different designs: a serif mincho, a rounded gothic and two gothics never trained on).
Calligraphic and 8-pixel fonts are left out: business documents do not use them."""
import glob
import os

from fontTools.ttLib import TTCollection, TTFont
from PIL import ImageFont

TRAIN_GLOBS = [
    "/usr/share/fonts/opentype/noto/NotoSansCJK-*.ttc",
    "/usr/share/fonts/opentype/ipafont-gothic/*.ttf",
    "/usr/share/fonts/opentype/ipafont-mincho/*.ttf",
    "/usr/share/fonts/opentype/ipaexfont-gothic/*.ttf",
    "/usr/share/fonts/opentype/ipaexfont-mincho/*.ttf",
    "/usr/share/fonts/truetype/takao-gothic/*.ttf",
    "/usr/share/fonts/truetype/takao-mincho/*.ttf",
    "/usr/share/fonts/truetype/horai-umefont/*.ttf",
    "/usr/share/fonts/truetype/umeplus/*.ttf",
    "/usr/share/fonts/truetype/migmix/*.ttf",
    "/usr/share/fonts/truetype/motoya-l-cedar/*.ttf",
    "/usr/share/fonts/truetype/konatu/*.ttf",
    "/usr/share/fonts/truetype/ipamj/*.ttf",
    "/usr/share/fonts/truetype/hanazono/HanaMinA.ttf",
    "/usr/share/fonts/truetype/sawarabi-gothic/*.ttf",
]
HELDOUT_GLOBS = [
    "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc",
    "/usr/share/fonts/truetype/vlgothic/*.ttf",
    "/usr/share/fonts/truetype/motoya-l-maruberi/*.ttf",
    "/usr/share/fonts/truetype/sawarabi-mincho/*.ttf",
]
SKIP_NOTO = ("Thin", "Black")  # hairline and ultra-heavy weights are rare in business documents


class Font:
    def __init__(self, path, index):
        self.path, self.index = path, index
        tt = TTCollection(path).fonts[index] if path.endswith(".ttc") else TTFont(path, lazy=True)
        self.cmap = set(tt.getBestCmap().keys())
        self.name = f"{os.path.basename(path)}#{index}"
        self._cache = {}

    def covers(self, text):
        return all(ord(c) in self.cmap or c == " " for c in text)

    def pil(self, size):
        f = self._cache.get(size)
        if f is None:
            f = self._cache[size] = ImageFont.truetype(self.path, size, index=self.index)
        return f


def _jp_index(path):
    if not path.endswith(".ttc"):
        return 0
    for i, f in enumerate(TTCollection(path).fonts):
        fam = f["name"].getDebugName(1) or ""
        if " JP" in fam:
            return i
    return 0


def load(which, limit=None):
    """The fonts of the training or held-out set; limit: only that many, spread over the set
    (quick runs)."""
    globs = TRAIN_GLOBS if which == "train" else HELDOUT_GLOBS
    paths = []
    for g in globs:
        for p in sorted(glob.glob(g)):
            if "NotoSansCJK" in p and any(s in p for s in SKIP_NOTO):
                continue
            paths.append(p)
    if limit:
        paths = paths[:: max(1, len(paths) // limit)][:limit]
    out = [Font(p, _jp_index(p)) for p in paths]
    if not out:
        raise RuntimeError(f"no {which} fonts found; install the fonts listed in tools/ocr_rec/README.md")
    return out
