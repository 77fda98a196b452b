#!/usr/bin/python3
"""Writes the pages of the OCR leak test under tests/fixtures/ocr/leak/.

Each page is an image-only PDF (a picture drawn at 3 pixels per point, stretched over the page, so
that a rendering at 3 pixels per point gives the picture's own pixel grid) showing Japanese lines in
one font at several sizes, with names at the start, in the middle and at the end of lines,
one-character names, names in katakana and telephone numbers. Every font is drawn twice: clean and
made to look scanned (turned, blurred, grey paper, noise, JPEG).

Beside each page, NAME-ink.png marks the ink of every character that belongs to a name: pixel value
k (1 to 254) is ink of the masked glyph with label k, 0 is anything else. A pixel is ink of a glyph
when the glyph, drawn alone in black and passed through the same turning and blurring as the page,
darkens it by at least INK_SHARE of full black. pages.json lists, per page, its file names, size in
points, lines (with each character's ink box in page pixels, or null for blank characters), the
names and, per masked glyph, its label.

Text is drawn in dark grey (never pure black) so that a covering black box can be told from ink.

Runs with Debian's python3-pil, python3-numpy and python3-fitz; deterministic for a given set of
fonts and libraries (fixed seeds).
"""
import io
import json
import os
import sys

import fitz
import numpy as np
from PIL import Image, ImageDraw, ImageFont

import japanese_pages as jp

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "fixtures", "ocr", "leak")
SCALE = 3  # pixels per point
PAGE_WIDTH = 330  # points
LEFT = 16  # points
TOP = 12  # points
INK = 40  # grey level of the text on clean pages
INK_SHARE = 0.25
# Points, line by line in turn: the committed pages use the first set; further variants (a larger set
# for measuring, not committed) take the next ones.
SIZE_SETS = [[9, 12, 15, 19], [8, 11, 24, 32], [10, 14, 18, 28]]

FONT_NAMES = ["noto-sans", "noto-serif", "ipa-gothic", "ipa-mincho", "ipa-pgothic", "noto-sans-bold"]
EXTRA_FONTS = {
    "ipa-pgothic": ("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf", 0),
    "noto-sans-bold": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", 0),
}

FULL = ["山田花子", "佐藤博之", "鈴木一郎", "高橋直子", "田中浩之", "伊藤恵子", "渡辺大輔", "中村由美",
        "小林幸子", "加藤和之", "吉田美穂", "松本健一"]
SINGLE = ["辻", "森", "原", "関", "東", "堀"]
KATAKANA = ["ヤマダタロウ", "スズキハナコ", "タナカミキ", "コバヤシ", "サトウユウコ", "キムラケン"]
PHONES = ["03-1234-5678", "090-8765-4321", "045-222-3344", "06-6543-2109", "080-1357-2468",
          "011-987-6543"]

# {f}: full name, {s}: one-character name, {k}: katakana name, {p}: telephone number.
TEMPLATES = [
    "{f}様 ご請求書在中",
    "担当 営業部 {f}",
    "お問い合わせ {p}",
    "{s}様より受領しました",
    "本件は{f}が対応します",
    "{k}さんへ連絡",
    "確認者 {k}",
    "電話{p}まで",
]


def pick(pool, page, slot):
    return pool[(page * 3 + slot) % len(pool)]


def page_lines(index):
    """The lines of page `index` and the names in them."""
    lines, names = [], []
    counts = {"f": 0, "s": 0, "k": 0, "p": 0}
    pools = {"f": FULL, "s": SINGLE, "k": KATAKANA, "p": PHONES}
    for template in TEMPLATES:
        key = template[template.index("{") + 1]
        name = pick(pools[key], index, counts[key])
        counts[key] += 1
        lines.append((template.replace("{" + key + "}", name), name))
        names.append(name)
    return lines, names


def font(name, pixels):
    if name in EXTRA_FONTS:
        path, index = EXTRA_FONTS[name]
        return ImageFont.truetype(path, pixels, index=index)
    return jp.font(name, pixels)


def layout(lines, font_name, sizes):
    """Where every character goes: (line index, char index, char, x, y, font) in pixels, and the
    page width and height in points (at least PAGE_WIDTH wide)."""
    placed = []
    width_px = PAGE_WIDTH * SCALE
    y = TOP * SCALE
    for li, (text, _) in enumerate(lines):
        size = sizes[li % len(sizes)] * SCALE
        f = font(font_name, size)
        for ci, ch in enumerate(text):
            x = LEFT * SCALE + f.getlength(text[:ci])
            placed.append((li, ci, ch, x, y, f))
        width_px = max(width_px, int(LEFT * SCALE * 2 + f.getlength(text)) + 1)
        y += int(size * 1.8)
    height_pt = (y + TOP * SCALE) // SCALE
    return placed, -(-width_px // SCALE), height_pt


def glyph_ink(ch, x, y, f, size, angle):
    """The glyph alone, as a boolean mask of the page, after the page's turning and blurring."""
    alone = Image.new("L", size, 255)
    ImageDraw.Draw(alone).text((x, y), ch, font=f, fill=0)
    if angle is not None:
        alone = jp.turned(alone, angle)
    return np.asarray(alone) <= 255 * (1 - INK_SHARE)


def make_page(out, index, font_name, scanned, sizes, stem):
    lines, names = page_lines(index)
    placed, width_pt, height_pt = layout(lines, font_name, sizes)
    size = (width_pt * SCALE, height_pt * SCALE)
    page = Image.new("L", size, 255)
    draw = ImageDraw.Draw(page)
    for _, _, ch, x, y, f in placed:
        draw.text((x, y), ch, font=f, fill=INK)
    seed = 100 + index
    angle = jp.scan_angle(seed) if scanned else None

    labels = np.zeros((size[1], size[0]), dtype=np.uint8)
    out_lines = [{"text": text, "points": sizes[li % len(sizes)], "chars": []} for li, (text, _) in enumerate(lines)]
    glyphs = []
    label = 0
    for li, ci, ch, x, y, f in placed:
        text, name = lines[li]
        start = text.index(name)
        ink = glyph_ink(ch, x, y, f, size, angle) if not ch.isspace() else None
        if ink is None or not ink.any():
            out_lines[li]["chars"].append(None)
            continue
        ys, xs = np.nonzero(ink)
        box = [int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1]
        out_lines[li]["chars"].append(box)
        if start <= ci < start + len(name):
            label += 1
            assert label < 255
            labels[ink & (labels == 0)] = label
            glyphs.append({"label": label, "char": ch, "name": name, "line": li, "column": ci, "box": box})

    if scanned:
        picture = jp.scanned(page, seed=seed)
        buf = io.BytesIO()
        picture.save(buf, "JPEG", quality=70)
        image_bytes = buf.getvalue()
    else:
        buf = io.BytesIO()
        page.save(buf, "PNG", optimize=True)
        image_bytes = buf.getvalue()
    doc = fitz.open()
    pdf_page = doc.new_page(width=width_pt, height=height_pt)
    pdf_page.insert_image(fitz.Rect(0, 0, width_pt, height_pt), stream=image_bytes)
    doc.save(os.path.join(out, stem + ".pdf"), garbage=4, deflate=True, no_new_id=True)
    Image.fromarray(labels, "L").save(os.path.join(out, stem + "-ink.png"), optimize=True)
    return {"pdf": stem + ".pdf", "ink": stem + "-ink.png", "font": font_name, "scanned": scanned,
            "width": width_pt, "height": height_pt, "lines": out_lines, "names": names, "glyphs": glyphs}


def main():
    """Usage: make_leak_pages.py [OUTPUT_DIR [VARIANTS]]: by default the committed fixture pages; more
    variants draw further pages with other names and sizes."""
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    variants = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    os.makedirs(out, exist_ok=True)
    pages = []
    for v in range(variants):
        for i, font_name in enumerate(FONT_NAMES):
            for scanned in (False, True):
                stem = "%s-%s" % (font_name, "scanned" if scanned else "clean")
                if v:
                    stem += "-%d" % v
                sizes = SIZE_SETS[v % len(SIZE_SETS)]
                pages.append(make_page(out, i + v * len(FONT_NAMES), font_name, scanned, sizes, stem))
    with open(os.path.join(out, "pages.json"), "w", encoding="utf-8") as f:
        json.dump({"scale": SCALE, "inkShare": INK_SHARE, "pages": pages}, f, ensure_ascii=False,
                  separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
