#!/usr/bin/python3
"""Makes the crafted PDF files under tests/fixtures/pdf/ that stress the redactor and intake:

- ink_cases.pdf: one page per font kind and text matrix, the masked name drawn in red (the red-ink
  test of the redactor counts red pixels left after redaction);
- swapped_on_repair.pdf: a damaged file whose pages change once the engine repairs it;
- stamp_appearance.pdf, freetext.pdf, escaped_form_key.pdf, value_in_appearance.pdf: text that only
  annotations and form fields draw.

The fonts are taken from the fixtures that tools/pdf_fixtures/make_fixtures.py writes (run that one
first). Needs Debian's python3-fitz. Run it with Debian's Python:

    /usr/bin/python3 tools/pdf_fixtures/make_crafted.py
"""
import os
import zlib

import fitz

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "tests", "fixtures", "pdf")


def out(name):
    return os.path.join(OUT, name)


# --- the red-ink cases ------------------------------------------------------------------------

# Font kinds: the fixture the font comes from, its resource name, the codes of the masked string
# and that string. The vertical font writes top to bottom.
FONTS = {
    "truetype": ("truetype.pdf", "ipag", "078c0b490a2b0eeb", "山田太郎"),
    "cid": ("cid.pdf", "F1", "A1C1511225099F02", "鈴木一郎"),
    "type1": ("type1.pdf", "F1", "01020304", "山田太郎"),
    "type3": (None, "T3", "01020304", "山田太郎"),
    "vertical": ("vertical.pdf", "ipam", "078c0b490a2b0eeb", "山田太郎"),
}

# Text matrices and text state, as content stream operators: (name, operators before the text
# matrix, text matrix a b c d). The origin is chosen per case so that the text stays on the page.
TRANSFORMS = [
    ("plain", "", (1, 0, 0, 1)),
    ("condensed 60%", "60 Tz", (1, 0, 0, 1)),
    ("condensed 50%", "50 Tz", (1, 0, 0, 1)),
    ("condensed 40%", "40 Tz", (1, 0, 0, 1)),
    ("flattened 50%", "", (1, 0, 0, 0.5)),
    ("stretched x2", "", (1, 0, 0, 2)),
    ("stretched x3", "", (1, 0, 0, 3)),
    ("stretched x4", "", (1, 0, 0, 4)),
    ("shear 0.5", "", (1, 0, 0.5, 1)),
    ("rotated 90", "", (0, 1, -1, 0)),
    ("rotated 30", "", (0.866, 0.5, -0.5, 0.866)),
    ("rise", "6 Ts", (1, 0, 0, 1)),
    ("stroked", "1 Tr 2.5 w 1 0 0 RG", (1, 0, 0, 1)),
]

PAGE = 320  # points, square
SIZE = 18   # font size


def type3_font(doc):
    """A Type3 font of four glyphs in 1000 units that a careful reader would not expect: a plain
    square, a glyph reaching from -0.3 to 1.4 em, one drawn wholly above its declared box, and one
    wider than its advance on both sides. Codes 1 to 4 stand for 山田太郎."""
    procs = {
        1: b"1000 0 d0 100 0 800 800 re f",
        2: b"1000 0 d0 100 -300 800 1700 re f",
        3: b"1000 0 0 0 1000 1000 d1 150 1200 700 500 re f",
        4: b"1000 0 d0 -300 100 1600 600 re f",
    }
    refs = []
    for code in sorted(procs):
        x = doc.get_new_xref()
        doc.update_object(x, "<<>>")
        doc.update_stream(x, procs[code])
        refs.append("/g%d %d 0 R" % (code, x))
    to_unicode = doc.get_new_xref()
    doc.update_object(to_unicode, "<<>>")
    doc.update_stream(to_unicode, (
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T3UCS def /CMapType 2 def "
        "1 begincodespacerange <00> <FF> endcodespacerange 4 beginbfchar "
        "<01> <5C71> <02> <7530> <03> <592A> <04> <90CE> endbfchar endcmap "
        "CMapName currentdict /CMap defineresource pop end end").encode())
    font = doc.get_new_xref()
    doc.update_object(font, (
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << %s >> /Encoding << /Type /Encoding /Differences [1 /g1 /g2 /g3 /g4] >> "
        "/FirstChar 1 /LastChar 4 /Widths [1000 1000 1000 1000] /ToUnicode %d 0 R >>")
        % (" ".join(refs), to_unicode))
    return font


def ink_content(font, codes, vertical, before, matrix):
    a, b, c, d = matrix
    # Where the string starts: it runs right (or down, for vertical writing) from there, turned by
    # the matrix; keep it inside the page for every case.
    if vertical:
        e, f = PAGE / 2, PAGE - 40
    elif (a, b) == (0, 1):
        e, f = PAGE / 2, 40
    elif d >= 3:
        e, f = 60, 60
    else:
        e, f = 60, PAGE / 2
    ops = "BT 1 0 0 rg /%s %d Tf %s %g %g %g %g %g %g Tm <%s> Tj ET" % (font, SIZE, before, a, b, c, d, e, f, codes)
    return ops.encode()


def make_ink_cases():
    doc = fitz.open()
    doc.set_metadata({"creationDate": "", "modDate": "", "producer": "", "creator": ""})
    sources = {}
    t3 = None
    for kind, (fixture, name, codes, _) in FONTS.items():
        for label, before, matrix in TRANSFORMS:
            if fixture:
                if fixture not in sources:
                    sources[fixture] = fitz.open(out(fixture))
                doc.insert_pdf(sources[fixture], from_page=0, to_page=0)
                page = doc[-1]
            else:
                if t3 is None:
                    t3 = type3_font(doc)
                page = doc.new_page(width=PAGE, height=PAGE)
                doc.xref_set_key(page.xref, "Resources", "<< /Font << /%s %d 0 R >> >>" % (name, t3))
            doc.xref_set_key(page.xref, "MediaBox", "[0 0 %d %d]" % (PAGE, PAGE))
            doc.xref_set_key(page.xref, "CropBox", "null")
            contents = doc.get_new_xref()
            doc.update_object(contents, "<<>>")
            doc.update_stream(contents, ink_content(name, codes, kind == "vertical", before, matrix))
            doc.xref_set_key(page.xref, "Contents", "%d 0 R" % contents)
    doc.save(out("ink_cases.pdf"), garbage=4, deflate=True, no_new_id=True)


# --- hand-written files -----------------------------------------------------------------------

def stream(dict_body, data):
    return b"<< " + dict_body + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def assemble(objects, root, extra=b"", broken=()):
    """A PDF of the numbered objects (a dict from number to body) with a cross-reference table;
    `extra` is written after the objects, before the table, and the entries of `broken` point at
    bytes where no object starts."""
    data = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(data)
        data += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    data += extra
    size = max(objects) + 1
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        off = offsets.get(num)
        if num in broken:
            off = 20  # inside the header comment
        data += (b"%010d 00000 n \n" % off) if off is not None else b"0000000000 65535 f \n"
    data += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, xref)
    return bytes(data)


HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def text_page_objects(text, annots=b""):
    content = b"BT /F1 14 Tf 20 60 Td (%s) Tj ET" % text
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 120] /Resources << /Font << /F1 5 0 R >> >> "
           b"/Contents 4 0 R" + annots + b" >>",
        4: stream(b"", content),
        5: HELVETICA,
    }


def make_swapped_on_repair():
    # The cross-reference table leads to a page that reads "Reviewed text". The appearance of its
    # stamp (object 7) is listed at an offset where no object starts: whoever draws the stamp makes
    # the engine rebuild the table from the objects it finds in the file, and the later copy of the
    # page content (object 4) then wins: a name and a telephone number nobody reviewed.
    objects = text_page_objects(b"Reviewed text", b" /Annots [6 0 R]")
    objects[6] = b"<< /Type /Annot /Subtype /Stamp /Rect [300 20 380 100] /AP << /N 7 0 R >> >>"
    objects[7] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 80 80]", b"")
    later = (b"4 0 obj\n" + stream(b"", b"BT /F1 14 Tf 20 60 Td (Unreviewed Taro Yamada 090-1234-5678) Tj ET") +
             b"\nendobj\n")
    open(out("swapped_on_repair.pdf"), "wb").write(assemble(objects, 1, extra=later, broken=(7,)))


def appearance(text, width=160):
    return stream(b"/Type /XObject /Subtype /Form /BBox [0 0 %d 20] /Resources << /Font << /F1 5 0 R >> >>" % width,
                  b"BT /F1 12 Tf 2 5 Td (%s) Tj ET" % text)


def make_annotation_cases():
    # A stamp that shows a name only through its appearance: no /Contents, no title.
    objects = text_page_objects(b"Stamped page", b" /Annots [6 0 R]")
    objects[6] = b"<< /Type /Annot /Subtype /Stamp /Rect [200 80 360 100] /AP << /N 7 0 R >> >>"
    objects[7] = appearance(b"Taro Yamada 090-1234-5678")
    open(out("stamp_appearance.pdf"), "wb").write(assemble(objects, 1))

    # Free text drawn from its default appearance and contents (the engine makes the appearance).
    objects = text_page_objects(b"Page with a comment", b" /Annots [6 0 R]")
    objects[6] = (b"<< /Type /Annot /Subtype /FreeText /Rect [200 80 380 100] /DA (/Helv 12 Tf 0 g) "
                  b"/Contents (Taro Yamada 090-1234-5678) >>")
    open(out("freetext.pdf"), "wb").write(assemble(objects, 1))

    # A filled form whose catalog spells its key with a name escape, so that the bytes never read
    # "/AcroForm"; the widget shows the value through its appearance.
    objects = text_page_objects(b"Application form", b" /Annots [6 0 R]")
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R /Acro#46orm << /Fields [6 0 R] >> >>"
    objects[6] = (b"<< /Type /Annot /Subtype /Widget /FT /Tx /T ( ) /V (Taro Yamada 090-1234-5678) "
                  b"/Rect [200 80 360 100] /AP << /N 7 0 R >> >>")
    objects[7] = appearance(b"Taro Yamada 090-1234-5678")
    open(out("escaped_form_key.pdf"), "wb").write(assemble(objects, 1))

    # A field widget without a form in the catalog and without a value: its text is only in its
    # appearance (the field name is blank).
    objects = text_page_objects(b"Printed form", b" /Annots [6 0 R]")
    objects[6] = (b"<< /Type /Annot /Subtype /Widget /FT /Tx /T ( ) /Rect [200 80 360 100] "
                  b"/AP << /N 7 0 R >> >>")
    objects[7] = appearance(b"Taro Yamada 090-1234-5678")
    open(out("value_in_appearance.pdf"), "wb").write(assemble(objects, 1))


if __name__ == "__main__":
    make_ink_cases()
    make_swapped_on_repair()
    make_annotation_cases()
