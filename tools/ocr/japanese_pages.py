"""Draws Japanese text pages as pictures, clean or made to look scanned.

Shared by the OCR test fixtures (make_fixtures.py) and the OCR benchmark's test set
(bench/ocr/make_pages.py). Uses Debian's Japanese fonts (fonts-noto-cjk, fonts-ipafont-*).
"""
import io
import random

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONTS = {
    "noto-sans": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0),
    "noto-serif": ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 0),
    "ipa-gothic": ("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0),
    "ipa-mincho": ("/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", 0),
}


def font(name, pixels):
    path, index = FONTS[name]
    return ImageFont.truetype(path, pixels, index=index)


def draw_lines(width, height, lines, font_name, size_px, left, top, line_gap):
    """A white greyscale page with the lines drawn from (left, top), one under another.

    Returns the picture and each line's ink box (left, top, right, bottom)."""
    page = Image.new("L", (width, height), 255)
    draw = ImageDraw.Draw(page)
    f = font(font_name, size_px)
    boxes = []
    y = top
    for line in lines:
        draw.text((left, y), line, font=f, fill=0)
        boxes.append(draw.textbbox((left, y), line, font=f))
        y += size_px + line_gap
    return page, boxes


def scan_angle(seed):
    """The angle in degrees by which `scanned` turns a page for this seed."""
    return random.Random(seed).uniform(-0.6, 0.6)


def turned(page, angle):
    """The geometric part of a scan: the page turned about its centre and blurred."""
    out = page.rotate(angle, resample=Image.BICUBIC, fillcolor=255)
    return out.filter(ImageFilter.GaussianBlur(0.8))


def scanned(page, seed, jpeg_quality=55):
    """The page as a scanner would give it: slightly turned and blurred, grey paper with noise and
    JPEG artefacts."""
    out = turned(page, scan_angle(seed))
    noise = Image.effect_noise(out.size, 18)
    out = Image.blend(out, noise, 0.12)
    out = out.point(lambda v: int(40 + v * 0.78))  # grey paper, grey ink
    buf = io.BytesIO()
    out.save(buf, "JPEG", quality=jpeg_quality)
    return Image.open(io.BytesIO(buf.getvalue())).convert("L")
