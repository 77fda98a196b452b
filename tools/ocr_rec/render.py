"""Renders one text line the way the application sees it: text drawn at a page-like pixel size,
cut out with the margins the detector's boxes have (measured: top -0.14..+0.13 em from the ink,
bottom -0.02..+0.33, left and right -0.1..+0.15; boxes may clip a little ink), scaled to a height
of 48 with the aspect ratio kept, and degraded like a print or a scan: rotation up to 1 degree,
blur, noise, uneven paper, JPEG artefacts, stray rule lines at the edges.
"""
import io
import random

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

HEIGHT = 48
MAX_W = 2400


def _color():
    r = random.random()
    if r < 0.75:
        v = random.randint(0, 60)
        return (v, v, v)
    if r < 0.9:
        return (random.randint(0, 40), random.randint(0, 50), random.randint(60, 140))
    v = random.randint(60, 120)
    return (v, v, v)


def _paper():
    r = random.random()
    if r < 0.65:
        return (255, 255, 255)
    if r < 0.9:
        v = random.randint(225, 250)
        return (v, v, max(0, v - random.randint(0, 15)))
    return tuple(random.randint(200, 250) for _ in range(3))


def draw_line(text, font, px, spacing=0.0, color=(0, 0, 0), paper=(255, 255, 255)):
    """Returns (RGB picture, ink box) with the text drawn at a font size of px pixels."""
    f = font.pil(px)
    pad = px * 2
    if spacing > 0:
        widths = [f.getlength(c) for c in text]
        total = sum(widths) + spacing * px * (len(text) - 1)
    else:
        total = f.getlength(text)
    W = int(total + 2 * pad)
    H = int(px * 3)
    img = Image.new("RGB", (max(W, 8), H), paper)
    d = ImageDraw.Draw(img)
    base = int(px * 1.8)
    if spacing > 0:
        x = pad
        for c, w in zip(text, widths):
            d.text((x, base), c, font=f, fill=color, anchor="ls")
            x += w + spacing * px
    else:
        d.text((pad, base), text, font=f, fill=color, anchor="ls")
    a = np.asarray(img.convert("L"), np.int16)
    ink = np.abs(a - int(np.mean(paper))) > 40
    ys, xs = np.where(ink.any(1))[0], np.where(ink.any(0))[0]
    if len(ys) == 0:
        return img, None
    return img, (int(xs[0]), int(ys[0]), int(xs[-1]) + 1, int(ys[-1]) + 1)


def detector_margins(px):
    """Margins (left, top, right, bottom) in pixels, positive = outside the ink."""
    if random.random() < 0.85:
        t = random.uniform(-0.12, 0.13)
        b = random.uniform(-0.02, 0.3)
        l = random.uniform(-0.07, 0.15)
        r = random.uniform(-0.08, 0.15)
    else:  # looser boxes (merged lines, larger fonts, other detectors)
        t, b = random.uniform(0.0, 0.45), random.uniform(0.0, 0.45)
        l, r = random.uniform(0.0, 0.6), random.uniform(0.0, 0.6)
    return l * px, t * px, r * px, b * px


def to_input_size(img):
    """Scales a crop to height 48 with the application's width rule tw = w * 48 // h."""
    w, h = img.size
    tw = min(MAX_W, max(16, w * HEIGHT // h))
    return img.resize((tw, HEIGHT), Image.BILINEAR if h <= HEIGHT * 2 else Image.LANCZOS)


def degrade(img, strength):
    """strength 0 = clean render, 1 = scanned/faxed look."""
    if strength <= 0:
        return img
    if random.random() < 0.6 * strength:
        img = img.filter(ImageFilter.GaussianBlur(random.uniform(0.3, 1.2) * strength + 0.2))
    a = np.asarray(img, np.float32)
    if random.random() < 0.7:
        a = a + np.random.normal(0, random.uniform(2, 14) * strength, a.shape)
    if random.random() < 0.3 * strength:  # uneven lighting / toner
        g = np.linspace(random.uniform(-25, 0), random.uniform(-25, 0), a.shape[1])[None, :, None]
        a = a + g
    if random.random() < 0.3 * strength:  # contrast loss
        c = random.uniform(0.6, 0.95)
        a = 255 - (255 - a) * c
    img = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8))
    if random.random() < 0.6 * strength:
        buf = io.BytesIO()
        img.save(buf, "JPEG", quality=random.randint(15, 70))
        img = Image.open(io.BytesIO(buf.getvalue())).convert("RGB")
    return img


def sample(text, font, rng_px=(18, 72), strength=None):
    """One training picture (height 48) for the text, or None when nothing was drawn."""
    px = int(random.choice([random.uniform(*rng_px), random.uniform(24, 40)]))
    spacing = random.uniform(0.05, 0.6) if random.random() < 0.15 else 0.0
    paper = _paper()
    try:
        img, ink = draw_line(text, font, px, spacing, _color(), paper)
    except OSError:  # a few fonts' hinting programs fail at some sizes
        return None
    if ink is None:
        return None
    # a synthetic "bold" print or a light-weight print
    if random.random() < 0.08:
        img = img.filter(ImageFilter.MinFilter(3))
    l, t, r, b = detector_margins(px)
    box = [ink[0] - l, ink[1] - t, ink[2] + r, ink[3] + b]
    if random.random() < 0.5:
        ang = random.uniform(-1.0, 1.0)
        cx, cy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
        img = img.rotate(ang, resample=Image.BILINEAR, center=(cx, cy), fillcolor=paper)
    box = [int(round(box[0])), int(round(box[1])), int(round(box[2])), int(round(box[3]))]
    box[0], box[1] = max(0, box[0]), max(0, box[1])
    box[2], box[3] = min(img.size[0], box[2]), min(img.size[1], box[3])
    if box[2] - box[0] < 4 or box[3] - box[1] < 4:
        return None
    if random.random() < 0.06:  # a table rule touching the box edge
        d = ImageDraw.Draw(img)
        y = random.choice([box[1] + random.randint(0, 2), box[3] - random.randint(1, 3)])
        d.line([(box[0], y), (box[2], y)], fill=_color(), width=random.randint(1, 3))
    if random.random() < 0.04:
        d = ImageDraw.Draw(img)
        x = random.choice([box[0] + random.randint(0, 3), box[2] - random.randint(1, 4)])
        d.line([(x, box[1]), (x, box[3])], fill=_color(), width=random.randint(1, 3))
    crop = img.crop(box)
    if strength is None:
        strength = random.choice([0.0, 0.0, random.uniform(0.2, 0.6), random.uniform(0.5, 1.0)])
    # degrade at the page resolution (scanner noise lives there), then scale
    crop = degrade(crop, strength)
    return to_input_size(crop)
