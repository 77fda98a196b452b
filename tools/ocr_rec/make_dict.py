"""Writes the recognizer's character list: JIS X 0208 (rows 1-8 and both kanji levels), printable
ASCII, half-width katakana and the extra symbols and name kanji that business documents use.
One UTF-16 unit per line, no duplicates, no whitespace (the model's last class is the space).

    python3 make_dict.py OUT.txt
"""
import sys

# Symbols outside JIS X 0208 that invoices, letters and forms commonly carry, plus the
# alternative code points that common encoders produce for the same JIS symbols.
EXTRA = (
    "①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳"
    "ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅰⅱⅲⅳⅴⅵⅶⅷⅸⅹ"
    "㈱㈲㈹㍿㍻㍼㍽㍾㋿℡№㏍㎡㎥㎏㎎㎝㎜㎞㏄㌔㌘㌢㍍㌧㌦㌫㌻"
    "～－¥￥¦¬¯￢￤€©®™°±×÷µ·¼½¾²³¹"
    "‐–—―−〜・･‥…〝〟«»"
    "髙﨑德栁琇瀨邉邊斎齋"
)


def jis_x_0208():
    out = []
    for row in range(1, 95):
        for cell in range(1, 95):
            try:
                ch = bytes([0xA0 + row, 0xA0 + cell]).decode("euc_jp")
            except UnicodeDecodeError:
                continue
            out.append(ch)
    return out


def build():
    chars = []
    chars += [chr(c) for c in range(0x21, 0x7F)]           # printable ASCII
    chars += jis_x_0208()
    chars += [chr(c) for c in range(0xFF61, 0xFFA0)]       # half-width katakana and marks
    chars += list(EXTRA)
    seen, out = set(), []
    for ch in chars:
        if len(ch) != 1 or ord(ch) > 0xFFFF or ch.isspace() or ch in seen:
            continue
        seen.add(ch)
        out.append(ch)
    return out


def main():
    chars = build()
    with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
        for ch in chars:
            f.write(ch + "\n")
    print(f"{len(chars)} entries -> {sys.argv[1]}")


if __name__ == "__main__":
    main()
