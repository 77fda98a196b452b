#!/usr/bin/python3
"""Character error rate of OCR output against the truth, pooled over pages.

Usage: cer.py TRUTH_DIR HYPOTHESIS_DIR
Pairs page_NN.txt in both folders. Both texts are NFKC-normalized and all white space is removed
before the edit distance is taken (tesseract spaces Japanese characters apart). Prints the errors
divided by the truth's characters, as a fraction.
"""
import glob
import os
import sys
import unicodedata


def clean(text):
    return "".join(unicodedata.normalize("NFKC", text).split())


def distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def main():
    truth_dir, hyp_dir = sys.argv[1], sys.argv[2]
    errors = chars = 0
    for truth_path in sorted(glob.glob(os.path.join(truth_dir, "page_*.txt"))):
        hyp_path = os.path.join(hyp_dir, os.path.basename(truth_path))
        truth = clean(open(truth_path, encoding="utf-8").read())
        hyp = clean(open(hyp_path, encoding="utf-8").read()) if os.path.exists(hyp_path) else ""
        errors += distance(truth, hyp)
        chars += len(truth)
    print(f"{errors / max(chars, 1):.4f}")


if __name__ == "__main__":
    main()
