#!/usr/bin/python3
"""Makes the small picture files under tests/fixtures/picture/ that Qt cannot write itself:
animated GIF, WebP and PNG, a GIF of one frame and multi-page TIFFs.

Needs Debian's python3-pil. Run it with Debian's Python:

    /usr/bin/python3 tools/picture_fixtures/make_fixtures.py
"""
import os

from PIL import Image, ImageDraw

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "tests", "fixtures", "picture")

QUADRANTS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]


def quadrants(width, height):
    """Red, green, blue and yellow quadrants, in reading order."""
    image = Image.new("RGB", (width, height))
    draw = ImageDraw.Draw(image)
    hw, hh = width // 2, height // 2
    draw.rectangle([0, 0, hw - 1, hh - 1], fill=QUADRANTS[0])
    draw.rectangle([hw, 0, width - 1, hh - 1], fill=QUADRANTS[1])
    draw.rectangle([0, hh, hw - 1, height - 1], fill=QUADRANTS[2])
    draw.rectangle([hw, hh, width - 1, height - 1], fill=QUADRANTS[3])
    return image


def stripes(width, height):
    """Grey vertical stripes of 17 levels: detail that a lossy encoding would blur."""
    image = Image.new("L", (width, height))
    image.putdata([(x % 17) * 15 for _ in range(height) for x in range(width)])
    return image


def fax_page(width, height, seed):
    """A bilevel page of black bars, as a fax or a bilevel scan holds."""
    image = Image.new("1", (width, height), 1)
    draw = ImageDraw.Draw(image)
    for row in range(40, height - 40, 24):
        length = (row * seed * 37) % (width - 120) + 60
        draw.rectangle([40, row, 40 + length, row + 9], fill=0)
    return image


def frames(count):
    return [Image.new("RGB", (20, 20), (80 * i, 40, 200 - 60 * i)) for i in range(count)]


def save_all(path, images, **options):
    images[0].save(os.path.join(OUT, path), save_all=True, append_images=images[1:], **options)


def main():
    os.makedirs(OUT, exist_ok=True)
    save_all("animated.gif", frames(3), duration=100, loop=0)
    save_all("animated.webp", frames(3), duration=100, loop=0, lossless=True)
    save_all("animated.png", frames(3), duration=100, loop=0)  # APNG
    quadrants(60, 40).save(os.path.join(OUT, "one_frame.gif"))
    # Pages of 1000×1000, 200×200 (4 % of the largest: skipped) and 1000×500.
    save_all("three_pages.tif", [stripes(1000, 1000), Image.new("L", (200, 200), 128), quadrants(1000, 500)],
             compression="tiff_deflate")
    # Bilevel pages compressed as faxes are (CCITT group 4), as multi-page scans usually are.
    save_all("fax_pages.tif", [fax_page(800, 1000, 1), fax_page(800, 1000, 2)], compression="group4")
    fax_page(800, 1000, 3).save(os.path.join(OUT, "fax_page.tif"), compression="group4")
    # The second page, 15 % of the first, would be too narrow to read once shrunk.
    save_all("narrow_page.tif", [stripes(1000, 1000), Image.new("L", (1000, 150), 128)], compression="tiff_deflate")


if __name__ == "__main__":
    main()
