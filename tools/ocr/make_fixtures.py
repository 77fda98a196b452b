#!/usr/bin/python3
"""Writes the OCR test fixtures under tests/fixtures/ocr/.

- clean.pdf, scanned.pdf: image-only PDF pages of 300 x 160 pt showing four Japanese lines drawn at
  3 pixels per point (900 x 480 pixels), clean and made to look scanned; page_lines.txt holds the
  lines.
- embedded.pdf: a 300 x 240 pt page with two lines in its text layer and, below them, a picture
  that shows two more lines (text that only OCR can read); embedded_lines.txt holds all four.

Runs with Debian's python3-pil and python3-fitz (the PyMuPDF binding of MuPDF); the output is
deterministic for a given set of fonts and libraries.
"""
import os
import tempfile

import fitz

import japanese_pages as jp

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "fixtures", "ocr")
SCALE = 3  # pixels per point

PAGE_LINES = [
    "株式会社山田商事 営業部",
    "東京都千代田区丸の内一丁目",
    "電話 03-1234-5678",
    "担当 山田太郎 様",
]
TEXT_LAYER_LINES = ["請求書 令和六年四月分", "御中 佐藤花子 様"]
PICTURE_LINES = ["横浜市中区本町三丁目", "鈴木一郎"]


def main():
    os.makedirs(OUT, exist_ok=True)

    tmp = tempfile.mkdtemp()
    clean, _ = jp.draw_lines(300 * SCALE, 160 * SCALE, PAGE_LINES, "noto-sans", 16 * SCALE,
                             left=20 * SCALE, top=14 * SCALE, line_gap=14 * SCALE)
    clean_path = os.path.join(tmp, "clean.png")
    clean.save(clean_path, optimize=True)
    scan_path = os.path.join(tmp, "scanned.jpg")
    jp.scanned(clean, seed=11).save(scan_path, "JPEG", quality=70)
    with open(os.path.join(OUT, "page_lines.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(PAGE_LINES) + "\n")

    # Image-only pages: each picture stretched over a page of 300 x 160 pt.
    for name, path in (("clean.pdf", clean_path), ("scanned.pdf", scan_path)):
        doc = fitz.open()
        page = doc.new_page(width=300, height=160)
        page.insert_image(fitz.Rect(0, 0, 300, 160), filename=path)
        doc.save(os.path.join(OUT, name), garbage=4, deflate=True, no_new_id=True)

    # Text in the text layer above a picture of text.
    picture, _ = jp.draw_lines(260 * SCALE, 90 * SCALE, PICTURE_LINES, "ipa-mincho", 16 * SCALE,
                               left=8 * SCALE, top=12 * SCALE, line_gap=14 * SCALE)
    picture_path = os.path.join(tmp, "embedded_picture.png")
    picture.save(picture_path, optimize=True)
    doc = fitz.open()
    page = doc.new_page(width=300, height=240)
    y = 40
    for line in TEXT_LAYER_LINES:
        page.insert_text(fitz.Point(20, y), line, fontname="japan", fontsize=16)
        y += 30
    page.insert_image(fitz.Rect(20, 120, 280, 210), filename=picture_path)
    doc.save(os.path.join(OUT, "embedded.pdf"), garbage=4, deflate=True, no_new_id=True)
    with open(os.path.join(OUT, "embedded_lines.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(TEXT_LAYER_LINES + PICTURE_LINES) + "\n")
    for name in os.listdir(tmp):
        os.remove(os.path.join(tmp, name))
    os.rmdir(tmp)


if __name__ == "__main__":
    main()
