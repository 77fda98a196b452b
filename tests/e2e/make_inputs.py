"""Writes the end-to-end run's inputs: a one-page PDF with a Japanese text layer and a Shift_JIS
text file, and prints the strings that must not survive masking, one per line."""
import sys
from pathlib import Path

import fitz  # PyMuPDF

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)

doc = fitz.open()
page = doc.new_page(width=595, height=842)
lines = ["請求書", "お客様：山田太郎 様", "担当：佐藤花子", "電話：03-1234-5678",
         "株式会社サンプル商事 東京都千代田区千代田1-1-1"]
for i, line in enumerate(lines):
    page.insert_text((60, 80 + 30 * i), line, fontname="japan", fontsize=14)
doc.save(out / "invoice.pdf")

text = ("個人情報の取り扱いについて\n"
        "氏名：鈴木一郎 様\n"
        "電話：090-1111-2222\n"
        "メール：ichiro.suzuki@example.jp\n"
        "株式会社テスト商会 代表 高橋次郎\n")
(out / "notice.txt").write_bytes(text.encode("cp932"))

for secret in ["山田太郎", "佐藤花子", "03-1234-5678", "090-1111-2222", "ichiro.suzuki@example.jp", "鈴木一郎"]:
    print(secret)
