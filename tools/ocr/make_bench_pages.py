#!/usr/bin/python3
"""Writes the OCR benchmark's test set: A4 pages (595 x 842 pt) of Japanese business text drawn at
3 pixels per point (1785 x 2526 pixels), half of them clean and half made to look scanned, each
as page_NN.png, as an image-only PDF page_NN.pdf (the picture stretched over the page, so that a
rendering at 3 pixels per point gives the same pixels) and with its lines in page_NN.txt.

Usage: make_bench_pages.py OUTPUT_DIR [PAGES]

Deterministic for a given set of fonts and libraries (fixed seeds).
"""
import os
import random
import sys

import fitz

import japanese_pages as jp

SCALE = 3
WIDTH, HEIGHT = 595 * SCALE, 842 * SCALE

FAMILY = ["山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤", "吉田", "松本"]
GIVEN = ["太郎", "花子", "一郎", "美咲", "健太", "由美", "翔太", "直子", "大輔", "恵子"]
CITY = ["東京都千代田区丸の内", "大阪府大阪市北区梅田", "神奈川県横浜市中区本町", "愛知県名古屋市中村区名駅",
        "福岡県福岡市博多区博多駅前", "北海道札幌市中央区北一条西", "京都府京都市下京区四条通"]
COMPANY = ["株式会社山田商事", "東洋物産株式会社", "有限会社さくら工房", "日本システム開発株式会社",
           "合同会社青葉企画", "株式会社みらい建設", "中央法律事務所"]
PHRASES = [
    "平素は格別のご高配を賜り厚く御礼申し上げます。",
    "下記のとおりご請求申し上げます。",
    "お支払期限までにお振込みくださいますようお願いいたします。",
    "本書の内容について確認のうえ、ご署名をお願いします。",
    "ご不明な点がございましたら担当者までご連絡ください。",
    "本契約の有効期間は締結日から一年間とする。",
    "甲および乙は、誠意をもって協議のうえ解決するものとする。",
    "個人情報は適切に管理し、第三者に提供いたしません。",
    "会議は午後二時から第三会議室で行います。",
    "添付の資料をご確認のほど、よろしくお願い申し上げます。",
]


def page_lines(rnd):
    name = rnd.choice(FAMILY) + rnd.choice(GIVEN)
    lines = [
        f"{rnd.choice(COMPANY)} 御中",
        f"{rnd.choice(CITY)}{rnd.randint(1, 9)}丁目{rnd.randint(1, 30)}番{rnd.randint(1, 20)}号",
        f"電話 0{rnd.randint(3, 9)}-{rnd.randint(1000, 9999)}-{rnd.randint(1000, 9999)}",
        f"担当 {name} 様",
        f"令和{rnd.randint(2, 7)}年{rnd.randint(1, 12)}月{rnd.randint(1, 28)}日",
    ]
    phrases = PHRASES[:]
    rnd.shuffle(phrases)
    lines += phrases[:8]
    lines += [
        f"金額 {rnd.randint(10, 999)},{rnd.randint(100, 999)}円（税込）",
        f"振込先 {rnd.choice(['みずほ', 'りそな', '三井住友'])}銀行 本店営業部 普通 {rnd.randint(1000000, 9999999)}",
        f"{rnd.choice(COMPANY)} {rnd.choice(FAMILY)}{rnd.choice(GIVEN)}",
    ]
    return lines


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    os.makedirs(out, exist_ok=True)
    fonts = list(jp.FONTS)
    for i in range(pages):
        rnd = random.Random(1000 + i)
        lines = page_lines(rnd)
        size = rnd.choice([10, 10.5, 11, 12]) * SCALE
        page, _ = jp.draw_lines(WIDTH, HEIGHT, lines, fonts[i % len(fonts)], int(size),
                                left=60 * SCALE, top=70 * SCALE, line_gap=int(size * 0.9))
        if i % 2 == 1:
            page = jp.scanned(page, seed=i)
        png = os.path.join(out, f"page_{i:02d}.png")
        page.save(png)
        doc = fitz.open()
        pdf_page = doc.new_page(width=595, height=842)
        pdf_page.insert_image(fitz.Rect(0, 0, 595, 842), filename=png)
        doc.save(os.path.join(out, f"page_{i:02d}.pdf"), garbage=4, deflate=True, no_new_id=True)
        with open(os.path.join(out, f"page_{i:02d}.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
