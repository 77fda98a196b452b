#!/usr/bin/python3
"""Makes the small crafted files under tests/fixtures/crafted/: files from outside that try to make
the application do far more work, or take far more memory, than their size suggests.

    /usr/bin/python3 tools/crafted_fixtures/make_fixtures.py

- nested_forms.pdf: three pages; the second draws a form that draws another form ten times, nine
  levels deep (10^9 drawings of one character); the first and the third hold plain text.
- huge_pages.pdf: five pages of 8000 x 8000 points, one line of text each.
- truncated_huge.png: a PNG of 47 bytes that declares 16384 x 16384 RGB pixels, cut short in its data.
- deep_huge.png: a PNG that declares 16384 x 16384 pixels of 16-bit RGBA.
- svg_huge.png: an SVG picture declaring 16000 x 16000 pixels, under a PNG's name.

Uses the standard library only.
"""
import os
import struct
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "tests", "fixtures", "crafted")


def pdf(objects):
    """A PDF of the given object bodies (object i + 1), the catalog being the last one."""
    out = b"%PDF-1.7\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, len(objects), xref)
    return out


def stream(data, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def text_page_content(text, y):
    return b"BT /F1 12 Tf 20 %d Td (%s) Tj ET" % (y, text)


def nested_forms():
    levels, fan_out = 9, 10
    objects = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]  # 1
    font = 1
    resources = b"/Resources << /Font << /F1 %d 0 R >> >>" % font
    # Form 0 draws one character; form k draws form k - 1 ten times.
    form_ids = []
    leaf = b"BT /F1 1 Tf 0 0 Td (x) Tj ET"
    objects.append(stream(leaf, b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + resources + b" "))
    form_ids.append(len(objects))
    for k in range(1, levels + 1):
        body = b" ".join([b"/X Do"] * fan_out)
        objects.append(stream(body, b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X %d 0 R >> >> " % form_ids[-1]))
        form_ids.append(len(objects))
    pages_id = len(objects) + 7  # three contents + three pages come first
    kids = []
    contents = [
        (text_page_content(b"first page", 60), b""),
        (b"/Top Do", b" /XObject << /Top %d 0 R >>" % form_ids[-1]),
        (text_page_content(b"third page", 60), b""),
    ]
    for data, xobjects in contents:
        objects.append(stream(data))
        content_id = len(objects)
        objects.append(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 %d 0 R >>%s >> /Contents %d 0 R >>"
                       % (pages_id, font, xobjects, content_id))
        kids.append(b"%d 0 R" % len(objects))
    objects.append(b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), len(kids)))
    assert len(objects) == pages_id
    objects.append(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
    return pdf(objects)


def huge_pages():
    objects = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    count = 5
    pages_id = 1 + 2 * count + 1
    kids = []
    for i in range(count):
        objects.append(stream(text_page_content(b"page %d" % (i + 1), 7900)))
        objects.append(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 8000 8000] /Resources << /Font << /F1 1 0 R >> >> /Contents %d 0 R >>"
                       % (pages_id, len(objects)))
        kids.append(b"%d 0 R" % len(objects))
    objects.append(b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), count))
    objects.append(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
    return pdf(objects)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, depth, colour_type, data, end=True):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data)
    return out + png_chunk(b"IEND", b"") if end else out


def main():
    os.makedirs(OUT, exist_ok=True)

    def write(name, data):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)

    write("nested_forms.pdf", nested_forms())
    write("huge_pages.pdf", huge_pages())
    # The first rows' start of a zlib stream, and the file ends there: 65 bytes in all.
    write("truncated_huge.png", png(16384, 16384, 8, 2, zlib.compress(b"\0" * 64)[:2], end=False)[:65])
    write("deep_huge.png", png(16384, 16384, 16, 6, zlib.compress(b"\0" * (1 << 20), 9)))
    write("svg_huge.png", b'<svg xmlns="http://www.w3.org/2000/svg" width="16000" height="16000"><rect width="9" height="9"/></svg>')


if __name__ == "__main__":
    main()
