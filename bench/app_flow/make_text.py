#!/usr/bin/env python3
"""Writes a Japanese text file of about 1 MB (UTF-8) with names, companies, telephone numbers,
e-mail addresses and postal codes among ordinary sentences; the same file on every run."""
import random
import sys

rng = random.Random(16)
names = ["山田太郎", "佐藤花子", "鈴木一郎", "高橋美咲", "田中健", "伊藤直子", "渡辺翔", "中村由美"]
companies = ["株式会社山田商事", "有限会社佐藤工業", "鈴木建設株式会社", "株式会社ミライ物流"]
filler = ["本日はお忙しいところありがとうございました。", "ご確認のほどよろしくお願いいたします。",
          "資料を添付いたしますのでご査収ください。", "次回の打ち合わせは来週を予定しております。",
          "ご不明な点がございましたらお問い合わせください。", "引き続きよろしくお願い申し上げます。"]
out = []
size = 0
while size < 1_000_000:
    kind = rng.randrange(6)
    if kind == 0:
        s = f"担当は{rng.choice(names)}です。"
    elif kind == 1:
        s = f"{rng.choice(companies)}の営業部よりご連絡いたします。"
    elif kind == 2:
        s = f"電話 03-{rng.randrange(1000, 9999)}-{rng.randrange(1000, 9999)} までご連絡ください。"
    elif kind == 3:
        s = f"メールは user{rng.randrange(100)}@example.co.jp 宛にお送りください。"
    elif kind == 4:
        s = f"〒{rng.randrange(100, 999)}-{rng.randrange(1000, 9999)} 東京都千代田区丸の内{rng.randrange(1, 4)}丁目"
    else:
        s = rng.choice(filler)
    if rng.randrange(8) == 0:
        s += "\n"
    out.append(s)
    size += len(s.encode("utf-8"))
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("".join(out))
