"""Text detection as the application does it: the PP-OCRv4 detector run on a page picture
scaled to multiples of 32, the probability map thresholded at 0.3, 4-connected components of at
least 20 pixels and 6 x 6, each grown by round(area * 1.4 / perimeter) and scaled back.
Used to cut evaluation line crops exactly like the application, and to measure the margins
that the training crops imitate.
"""
import math

import numpy as np
import onnx
import torch
from PIL import Image
from scipy import ndimage

from onnx_torch import OnnxModule

MEAN = np.array([0.485, 0.456, 0.406], np.float32)
STD = np.array([0.229, 0.224, 0.225], np.float32)


class Detector:
    def __init__(self, path):
        self.module = OnnxModule(onnx.load(path)).eval()

    def prob_map(self, img):
        W, H = img.size
        tw, th = max(32, W // 32 * 32), max(32, H // 32 * 32)
        x = np.asarray(img.convert("RGB").resize((tw, th), Image.BILINEAR), np.float32) / 255.0
        x = ((x - MEAN) / STD).transpose(2, 0, 1)[None]
        with torch.no_grad():
            y = self.module(torch.from_numpy(np.ascontiguousarray(x)))
        return y.numpy().reshape(-1)[: tw * th].reshape(th, tw), tw, th

    def boxes(self, img):
        prob, tw, th = self.prob_map(img)
        W, H = img.size
        return boxes_from_map(prob, W, H, W / tw, H / th)


def _round_half_away(x):
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(-x + 0.5))


def boxes_from_map(prob, W, H, sx, sy):
    fg = prob.astype(np.float64) > 0.3
    lab, n = ndimage.label(fg)  # default structure: 4-connectivity
    out = []
    for sl, idx in zip(ndimage.find_objects(lab), range(1, n + 1)):
        if sl is None:
            continue
        cnt = int((lab[sl] == idx).sum())
        minY, maxY, minX, maxX = sl[0].start, sl[0].stop - 1, sl[1].start, sl[1].stop - 1
        w, h = maxX - minX + 1, maxY - minY + 1
        if cnt < 20 or w < 6 or h < 6:
            continue
        o = _round_half_away(float(w * h) * 1.4 / float((w + h) * 2))
        out.append((max(0, math.floor((minX - o) * sx)), max(0, math.floor((minY - o) * sy)),
                    min(W, math.ceil((maxX + o + 1) * sx)), min(H, math.ceil((maxY + o + 1) * sy))))
    out.sort(key=lambda b: (b[1], b[0]))
    return out
