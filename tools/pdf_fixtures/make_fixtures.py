#!/usr/bin/python3
"""Makes the small PDF files under tests/fixtures/pdf/ and the benchmark document
bench/pdf_text/japanese_100.pdf.

Needs Debian's python3-fitz (MuPDF's own PDF writer), python3-fontforge, python3-fonttools,
qpdf, fonts-ipafont-gothic, fonts-ipafont-mincho and fonts-noto-cjk. Run it with Debian's Python:

    /usr/bin/python3 tools/pdf_fixtures/make_fixtures.py

The expected texts live in tests/pdf/fixture_texts.h; keep both in step.
"""
import io
import os
import subprocess
import sys
import tempfile
import zlib

import fitz
import fontforge
from fontTools import subset
from fontTools.ttLib import TTCollection

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "tests", "fixtures", "pdf")
BENCH = os.path.join(ROOT, "bench", "pdf_text")

IPA_GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
IPA_MINCHO = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf"
NOTO_TTC = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"

# Texts of the fixtures, one string per line as drawn.
TRUETYPE_LINES = [
    "氏名：山田太郎（やまだ たろう）",
    "住所：東京都千代田区千代田１の１",
    "電話 0312345678 gjpqy",
    "担当は佐藤花子と山田",
    "太郎です。",
]
CID_LINES = [
    "株式会社サンプル商事",
    "代表取締役 鈴木一郎",
    "〒1000001 東京都",
    "𠮷野家",
]
TYPE1_LINES = [
    "山田太郎",
    "東京都",
]
VERTICAL_COLUMNS = [
    "縦書きの山田太郎",
    "東京都千代田区",
]
LEFT_COLUMN = ["左の段の一行目", "左の段の二行目"]
RIGHT_COLUMN = ["右の段の一行目", "右の段の二行目"]
ROTATED_LINES = ["回転したページ", "山田太郎"]
PICTURE_PAGE_LINE = "本文の文字"
PICTURE_TEXT = "画像の中の鈴木一郎"
FORM_PAGE_LINE = "申込書"
BUILTIN_LINE = "埋め込みなしの山田太郎"


def out(name):
    return os.path.join(OUT, name)


def save(doc, path, **kw):
    doc.save(path, garbage=4, deflate=True, deflate_fonts=True, no_new_id=True, **kw)
    doc.close()


def new_doc():
    doc = fitz.open()
    doc.set_metadata({"creationDate": "", "modDate": "", "producer": "", "creator": ""})
    return doc


def text_page(doc, lines, fontname, fontfile=None, size=14, width=360, height=200, origin=(20, 40), lineheight=1.6):
    page = doc.new_page(width=width, height=height)
    if fontfile:
        page.insert_font(fontname=fontname, fontfile=fontfile)
    page.insert_text(origin, lines, fontname=fontname, fontsize=size, lineheight=lineheight)
    return page


def subset_and_save(doc, path, **kw):
    doc.subset_fonts()
    save(doc, path, **kw)


def make_truetype():
    doc = new_doc()
    text_page(doc, TRUETYPE_LINES, "ipag", IPA_GOTHIC)
    subset_and_save(doc, out("truetype.pdf"))


def make_builtin():
    doc = new_doc()
    page = doc.new_page(width=360, height=100)
    page.insert_text((20, 40), BUILTIN_LINE, fontname="japan", fontsize=14)
    save(doc, out("builtin_font.pdf"))


def make_vertical():
    # Written with an embedded TrueType font in Identity-H, then the font's encoding is switched to
    # Identity-V: the same glyph codes are then set top to bottom, one column per text line.
    doc = new_doc()
    page = doc.new_page(width=200, height=300)
    page.insert_font(fontname="ipam", fontfile=IPA_MINCHO)
    x = 150
    for column in VERTICAL_COLUMNS:
        page.insert_text((x, 30), column, fontname="ipam", fontsize=16)
        x -= 30
    doc.subset_fonts()
    for xref in range(1, doc.xref_length()):
        if doc.xref_get_key(xref, "Subtype") == ("name", "/Type0"):
            doc.xref_set_key(xref, "Encoding", "/Identity-V")
    save(doc, out("vertical.pdf"))


def make_two_columns():
    doc = new_doc()
    page = doc.new_page(width=400, height=160)
    page.insert_font(fontname="ipag", fontfile=IPA_GOTHIC)
    page.insert_text((20, 40), LEFT_COLUMN, fontname="ipag", fontsize=14, lineheight=1.6)
    page.insert_text((220, 40), RIGHT_COLUMN, fontname="ipag", fontsize=14, lineheight=1.6)
    subset_and_save(doc, out("two_columns.pdf"))


def make_rotated():
    doc = new_doc()
    page = text_page(doc, ROTATED_LINES, "ipag", IPA_GOTHIC, width=300, height=120)
    page.set_rotation(90)
    subset_and_save(doc, out("rotated.pdf"))


def picture_of(text, size=14, zoom=2):
    doc = fitz.open()
    page = doc.new_page(width=len(text) * size + 20, height=size * 2)
    page.insert_font(fontname="ipag", fontfile=IPA_GOTHIC)
    page.insert_text((10, size * 1.4), text, fontname="ipag", fontsize=size)
    pix = page.get_pixmap(matrix=fitz.Matrix(zoom, zoom), colorspace=fitz.csGRAY)
    png = pix.tobytes("png")
    rect = page.rect
    doc.close()
    return png, rect


def make_scanned():
    png, rect = picture_of("スキャンした山田太郎")
    doc = new_doc()
    page = doc.new_page(width=360, height=120)
    page.insert_image(fitz.Rect(20, 30, 20 + rect.width, 30 + rect.height), stream=png)
    save(doc, out("scanned.pdf"))


def make_picture_with_text():
    png, rect = picture_of(PICTURE_TEXT)
    doc = new_doc()
    page = text_page(doc, [PICTURE_PAGE_LINE], "ipag", IPA_GOTHIC, width=360, height=160)
    page.insert_image(fitz.Rect(20, 80, 20 + rect.width, 80 + rect.height), stream=png)
    subset_and_save(doc, out("picture_with_text.pdf"))


def add_form_field(page):
    widget = fitz.Widget()
    widget.field_type = fitz.PDF_WIDGET_TYPE_TEXT
    widget.field_name = "name"
    widget.field_value = "田中次郎"
    widget.text_font = "japan"
    widget.text_fontsize = 12
    widget.rect = fitz.Rect(20, 60, 200, 84)
    page.add_widget(widget)


def make_form_and_notes():
    doc = new_doc()
    page = text_page(doc, [FORM_PAGE_LINE], "ipag", IPA_GOTHIC, width=300, height=160)
    add_form_field(page)
    note = page.add_text_annot((250, 30), "メモ：高橋")
    note.set_info(title="担当者")
    note.update()
    subset_and_save(doc, out("form_and_notes.pdf"))


def make_object_stream_form():
    # The same form with every dictionary, the catalog and its /AcroForm included, packed into
    # compressed object streams.
    src = out("form_and_notes.pdf")
    dst = out("objstm_acroform.pdf")
    subprocess.run(["qpdf", "--object-streams=generate", "--compress-streams=y", "--deterministic-id", src, dst], check=True)
    data = open(dst, "rb").read()
    assert b"/AcroForm" not in data and b"/ObjStm" in data, "qpdf left /AcroForm in the raw bytes"


def make_notes():
    # Sticky notes without any form: one whose contents are only white space next to a URI link,
    # one with only a subject, one with contents.
    cases = {
        "note_blank.pdf": dict(contents=" \u3000\n", subject=None, link=True),
        "note_subject.pdf": dict(contents="", subject="確認事項", link=False),
        "note_contents.pdf": dict(contents="電話は090-0000-0000", subject=None, link=False),
    }
    for name, c in cases.items():
        doc = new_doc()
        page = text_page(doc, ["注記のあるページ"], "ipag", IPA_GOTHIC, width=300, height=120)
        note = page.add_text_annot((250, 30), c["contents"])
        note.set_info(title="", content=c["contents"], subject=c["subject"] or "")
        note.update()
        if c["link"]:
            page.insert_link({"kind": fitz.LINK_URI, "from": fitz.Rect(20, 60, 120, 80), "uri": "https://example.jp/"})
        subset_and_save(doc, out(name))


def make_encrypted():
    doc = new_doc()
    text_page(doc, ["暗号化された文書"], "ipag", IPA_GOTHIC, width=300, height=100)
    doc.subset_fonts()
    save(doc, out("encrypted.pdf"), encryption=fitz.PDF_ENCRYPT_AES_256, user_pw="secret", owner_pw="owner")
    doc = new_doc()
    text_page(doc, ["所有者パスワードのみ"], "ipag", IPA_GOTHIC, width=300, height=100)
    doc.subset_fonts()
    save(doc, out("owner_password.pdf"), encryption=fitz.PDF_ENCRYPT_AES_256, owner_pw="owner", user_pw="")


def make_damaged():
    # A header followed by bytes in which no object can be found.
    data = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n" + bytes((i * 37 + 11) % 251 for i in range(2000)).replace(b"obj", b"ob_")
    open(out("damaged.pdf"), "wb").write(data)


# --- Type1: a simple font whose program and descriptor claim a bounding box of several ems, as
# some office suites write CJK faces. Written by hand, since MuPDF's writer makes Type1 fonts only
# for Latin encodings.

def type1_font(chars):
    f = fontforge.open(NOTO_TTC + "(Noto Sans CJK JP)")
    f.cidFlatten()
    names = {}
    widths = {}
    for ch in chars:
        f.selection.select(("unicode",), ord(ch))
        glyph = list(f.selection.byGlyphs)[0]
        names[ch] = glyph.glyphname
        widths[ch] = glyph.width
    f.selection.none()
    for ch in chars:
        f.selection.select(("more", "unicode"), ord(ch))
    f.selection.invert()
    f.clear()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "font.pfa")
        f.generate(path)
        pfa = open(path, "rb").read()
    f.close()
    # A bounding box far beyond the glyphs, in the program and in the descriptor.
    start = pfa.index(b"/FontBBox")
    end = pfa.index(b"def", start)
    pfa = pfa[:start] + b"/FontBBox {-1000 -1500 3000 2500 }readonly " + pfa[end:]
    # PDF wants the encrypted part in binary.
    clear_end = pfa.index(b"eexec") + len(b"eexec") + 1
    rest = pfa[clear_end:]
    zeros = rest.index(b"0000000000")
    hexpart = b"".join(rest[:zeros].split())
    binary = bytes.fromhex(hexpart.decode())
    trailer = b"0" * 512 + b"\ncleartomark\n"
    program = pfa[:clear_end] + binary + trailer
    return program, (clear_end, len(binary), len(trailer)), names, widths


class PdfWriter:
    """Just enough of a PDF writer for hand-made files."""

    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, dict_body, data, compress=True):
        if compress:
            data = zlib.compress(data)
            dict_body += b" /Filter /FlateDecode"
        return self.add(b"<< " + dict_body + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")

    def bytes(self, root):
        outb = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects, start=1):
            offsets.append(len(outb))
            outb += b"%d 0 obj\n" % i + body + b"\nendobj\n"
        xref = len(outb)
        outb += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for off in offsets:
            outb += b"%010d 00000 n \n" % off
        outb += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objects) + 1, root, xref)
        return bytes(outb)


def noto_jp_cff(text):
    """The glyphs of `text` from the Japanese face of the Noto Sans CJK collection as a CID-keyed
    CFF program (the CIDs stay those of the full font), and the CID of every character."""
    coll = TTCollection(NOTO_TTC)
    for font in coll.fonts:
        if "Noto Sans CJK JP" in font["name"].getDebugName(1):
            cmap = font.getBestCmap()
            cids = {ch: int(cmap[ord(ch)][3:]) for ch in text}
            widths = {cids[ch]: font["hmtx"][cmap[ord(ch)]][0] for ch in text}
            options = subset.Options()
            options.layout_features = []
            subsetter = subset.Subsetter(options)
            subsetter.populate(text=text)
            subsetter.subset(font)
            buf = io.BytesIO()
            font["CFF "].cff.compile(buf, font)
            return buf.getvalue(), cids, widths
    raise SystemExit("Noto Sans CJK JP not found")


def make_cid():
    program, cids, widths = noto_jp_cff("".join(CID_LINES))
    w_array = b" ".join(b"%d [%d]" % (cid, width) for cid, width in sorted(widths.items()))
    w = PdfWriter()
    font_file = w.stream(b"/Subtype /CIDFontType0C", program)
    descriptor = w.add(b"<< /Type /FontDescriptor /FontName /NotoCID /Flags 4 /FontBBox [-1002 -1048 2928 1808] "
                       b"/ItalicAngle 0 /Ascent 1160 /Descent -288 /CapHeight 733 /StemV 80 /FontFile3 %d 0 R >>" % font_file)
    cmap = ["/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def",
            "1 begincodespacerange <0000> <FFFF> endcodespacerange",
            "%d beginbfchar" % len(cids)]
    for ch, cid in cids.items():
        cmap.append("<%04X> <%s>" % (cid, ch.encode("utf-16-be").hex().upper()))
    cmap += ["endbfchar", "endcmap CMapName currentdict /CMap defineresource pop end end"]
    to_unicode = w.stream(b"", "\n".join(cmap).encode())
    cid_font = w.add(b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /NotoCID /CIDSystemInfo << /Registry (Adobe) "
                     b"/Ordering (Identity) /Supplement 0 >> /FontDescriptor %d 0 R /DW 1000 /W [%s] >>" % (descriptor, w_array))
    font = w.add(b"<< /Type /Font /Subtype /Type0 /BaseFont /NotoCID /Encoding /Identity-H /DescendantFonts [%d 0 R] "
                 b"/ToUnicode %d 0 R >>" % (cid_font, to_unicode))
    content = bytearray(b"BT /F1 14 Tf 22.4 TL 20 120 Td\n")
    for line in CID_LINES:
        content += b"<" + "".join("%04X" % cids[ch] for ch in line).encode() + b"> Tj T*\n"
    content += b"ET\n"
    contents = w.stream(b"", bytes(content))
    pages_id = len(w.objects) + 2
    page = w.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 360 160] /Resources << /Font << /F1 %d 0 R >> >> "
                 b"/Contents %d 0 R >>" % (pages_id, font, contents))
    pages = w.add(b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    assert pages == pages_id
    root = w.add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages)
    open(out("cid.pdf"), "wb").write(w.bytes(root))


def make_type1():
    chars = []
    for ch in "".join(TYPE1_LINES):
        if ch not in chars:
            chars.append(ch)
    program, (l1, l2, l3), names, widths = type1_font(chars)
    codes = {ch: i + 1 for i, ch in enumerate(chars)}
    w = PdfWriter()
    font_file = w.stream(b"/Length1 %d /Length2 %d /Length3 %d" % (l1, l2, l3), program)
    descriptor = w.add(b"<< /Type /FontDescriptor /FontName /NotoType1 /Flags 4 /FontBBox [-1000 -1500 3000 2500] "
                       b"/ItalicAngle 0 /Ascent 2500 /Descent -1500 /CapHeight 700 /StemV 80 /FontFile %d 0 R >>" % font_file)
    cmap = ["/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def",
            "1 begincodespacerange <00> <FF> endcodespacerange",
            "%d beginbfchar" % len(chars)]
    for ch in chars:
        cmap.append("<%02X> <%04X>" % (codes[ch], ord(ch)))
    cmap += ["endbfchar", "endcmap CMapName currentdict /CMap defineresource pop end end"]
    to_unicode = w.stream(b"", "\n".join(cmap).encode())
    differences = b" ".join(b"/" + names[ch].encode() for ch in chars)
    width_list = b" ".join(b"%d" % widths[ch] for ch in chars)
    font = w.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /NotoType1 /FirstChar 1 /LastChar %d /Widths [%s] "
                 b"/Encoding << /Type /Encoding /Differences [1 %s] >> /FontDescriptor %d 0 R /ToUnicode %d 0 R >>"
                 % (len(chars), width_list, differences, descriptor, to_unicode))
    content = bytearray(b"BT /F1 14 Tf 16.8 TL 20 60 Td\n")
    for line in TYPE1_LINES:
        content += b"<" + "".join("%02X" % codes[ch] for ch in line).encode() + b"> Tj T*\n"
    content += b"ET\n"
    contents = w.stream(b"", bytes(content))
    pages_id = len(w.objects) + 2
    page = w.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 %d 0 R >> >> "
                 b"/Contents %d 0 R >>" % (pages_id, font, contents))
    pages = w.add(b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    assert pages == pages_id
    root = w.add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages)
    open(out("type1.pdf"), "wb").write(w.bytes(root))


# --- The benchmark document: 100 pages of Japanese text in an embedded TrueType font.

BENCH_NAMES = ["山田太郎", "佐藤花子", "鈴木一郎", "高橋次郎", "田中美咲", "伊藤健一", "渡辺直子", "中村大輔"]
BENCH_PLACES = ["東京都千代田区", "大阪府大阪市北区", "愛知県名古屋市中区", "福岡県福岡市博多区"]


def bench_lines(page_no):
    lines = []
    for i in range(38):
        k = page_no * 38 + i
        name = BENCH_NAMES[k % len(BENCH_NAMES)]
        place = BENCH_PLACES[k % len(BENCH_PLACES)]
        lines.append("第%d条 %sは%sに住み、電話03（%04d）%04dで連絡を受ける。" % (k + 1, name, place, k % 10000, (k * 7) % 10000))
    return lines


def make_bench():
    doc = new_doc()
    for p in range(100):
        page = doc.new_page(width=595, height=842)
        page.insert_font(fontname="ipag", fontfile=IPA_GOTHIC)
        page.insert_text((40, 50), bench_lines(p), fontname="ipag", fontsize=10.5, lineheight=1.9)
    subset_and_save(doc, os.path.join(BENCH, "japanese_100.pdf"))


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(BENCH, exist_ok=True)
    make_truetype()
    make_cid()
    make_builtin()
    make_type1()
    make_vertical()
    make_two_columns()
    make_rotated()
    make_scanned()
    make_picture_with_text()
    make_form_and_notes()
    make_object_stream_form()
    make_notes()
    make_encrypted()
    make_damaged()
    if "--no-bench" not in sys.argv:
        make_bench()


if __name__ == "__main__":
    main()
