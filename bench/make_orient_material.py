#!/usr/bin/env python3
"""Test pages for the orientation detector, beyond ../shared/realscans.

Usage: bench/make_orient_material.py OUT [--fixtures DIR]

Writes upright grey PNG pages into OUT/<set>/<kind>/, where set is `tune`
(what the detector's figures were chosen on) or `heldout` (kept out of the
tuning, the targets are measured there) and kind is `text` or `nontext`:

- pages typeset in Debian's fonts (apt: fonts-blankenburg, fonts-ebgaramond,
  fonts-junicode, fonts-courier-prime, fonts-gnutypewriter,
  fonts-linuxlibertine, fonts-oldstandard; all OFL or GPL with the font
  exception), at 100 to 200 dpi, some at low contrast or blurred;
- realscans pages made worse: a lower resolution, less contrast, blur;
- photographed-looking pages: perspective, uneven light, blur, a surround;
- blank, noise and picture pages.

The split is by font and by page: the held-out set has its own typefaces
(Junicode's long s, GNU Typewriter, Linux Libertine), its own Blankenburg
texts and sizes, and the odd-numbered realscans pages.

With --fixtures it writes only the small pages the engine tests read into
OUT (tests/engine/fixtures). Needs python3-pil and python3-numpy.
"""

import argparse
import os
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONTS = {
    "blankenburg": "/usr/share/fonts/truetype/blankenburg/Blankenburg_UNZ1A.ttf",
    "garamond": "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf",
    "junicode": "/usr/share/fonts/opentype/junicode/JunicodeTwoBeta-Regular.otf",
    "courier": "/usr/share/fonts/opentype/courier-prime/Courier Prime.otf",
    "typewriter": "/usr/share/fonts/truetype/gnutypewriter/GNUTypewriter.ttf",
    "libertine": "/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf",
    "oldstandard": "/usr/share/fonts/truetype/fonts-oldstandard/OldStandard-Regular.ttf",
}

GERMAN = (
    "der die und in den von zu das mit sich des auf für ist im dem nicht ein "
    "eine als auch es an werden aus er hat daß sie nach wird bei einer um am "
    "sind noch wie einem über einen so zum war haben nur oder aber vor zur bis "
    "mehr durch man sein wurde sei Herr Stadt König Kirche Jahre Zeit Gott Land "
    "Hause Leute Freunde gelehrt schrieb schließlich Gesellschaft Wissenschaft "
    "Buchdruckerey gedruckt verleget Jahrhundert Nachricht Geschichte Fürsten"
).split()

ENGLISH = (
    "the of and to in that is was he for it with as his on be at by had not "
    "are but from or have an they which one you were her all she there would "
    "their we him been has when who will more no if out so said what up its "
    "about into than them can only other new some could time these two may "
    "then do first any my now such like our over man me even most made after "
    "also did many before must through back years where much your way well "
    "down should because each just those people Mr how too little state good "
    "very make world still own see men work long get here between both life "
    "being under never day same another know while last might us great old "
    "year off come since against go came right used take three Parliament "
    "King Church London History Majesty Kingdom Esq printed published"
).split()


def long_s(word):
    # Old-style type: s is long except at the end of a word.
    return "".join("\u017f" if c == "s" and i < len(word) - 1 else c for i, c in enumerate(word))


def words(rng, vocab, count, old=False, capitals=0.08):
    out = []
    for _ in range(count):
        w = rng.choice(vocab)
        if rng.random() < capitals:
            w = w[:1].upper() + w[1:]
        if old:
            w = long_s(w)
        out.append(w)
    return out


def typeset(font_path, size_px, width, height, rng, vocab, old=False, ink=20, paper=240,
            leading=1.45, columns=1, heading=True):
    """An upright page of justified-looking text, grey."""
    img = Image.new("L", (width, height), paper)
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(font_path, size_px)
    margin = int(width * 0.09)
    top = int(height * 0.07)
    gutter = int(width * 0.04)
    col_w = (width - 2 * margin - (columns - 1) * gutter) // columns
    line_h = int(size_px * leading)
    y0 = top
    if heading:
        big = ImageFont.truetype(font_path, int(size_px * 1.8))
        title = " ".join(words(rng, vocab, 3, old, capitals=1.0))
        tw = draw.textlength(title, font=big)
        draw.text(((width - tw) / 2, y0), title, font=big, fill=ink)
        y0 += int(size_px * 3.2)
    for c in range(columns):
        x0 = margin + c * (col_w + gutter)
        y = y0
        while y + line_h < height - top:
            if rng.random() < 0.06:  # paragraph break
                y += line_h // 2
            line = []
            indent = 0
            while True:
                w = words(rng, vocab, 1, old)[0]
                trial = " ".join(line + [w])
                if draw.textlength(trial, font=font) > col_w - indent:
                    break
                line.append(w)
            if not line:
                break
            # Spread the words over the column, as a compositor would.
            total = sum(draw.textlength(w, font=font) for w in line)
            gap = (col_w - total) / max(1, len(line) - 1) if rng.random() < 0.9 else font.size * 0.3
            x = x0
            for w in line:
                draw.text((x, y), w, font=font, fill=ink)
                x += draw.textlength(w, font=font) + gap
            y += line_h
    return img


def to_array(img):
    return np.asarray(img, dtype=np.float32)


def from_array(a):
    return Image.fromarray(np.clip(a, 0, 255).astype(np.uint8), "L")


def contrast(img, ink, paper):
    """Levels pressed into ink..paper."""
    a = to_array(img) / 255.0
    return from_array(ink + a * (paper - ink))


def grain(img, rng, sigma):
    a = to_array(img)
    noise = np.random.default_rng(rng.randrange(1 << 30)).normal(0, sigma, a.shape)
    return from_array(a + noise)


def scale(img, factor):
    w, h = img.size
    return img.resize((max(1, int(w * factor)), max(1, int(h * factor))), Image.LANCZOS)


def perspective_coeffs(src, dst):
    # Solves the eight coefficients mapping dst corners onto src corners.
    m = []
    for (x, y), (u, v) in zip(dst, src):
        m.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        m.append([0, 0, 0, x, y, 1, -v * x, -v * y])
    b = [c for p in src for c in p]
    return np.linalg.solve(np.array(m, dtype=np.float64), np.array(b, dtype=np.float64)).tolist()


def photograph(img, rng, surround=60):
    """The page as a camera sees it on a table: smaller, in perspective,
    lit unevenly, slightly out of focus, on a darker surround."""
    w, h = img.size
    W, H = int(w * 1.18), int(h * 1.12)
    mx, my = (W - w) / 2, (H - h) / 2
    j = lambda s: rng.uniform(-s, s)
    dst = [(mx + j(w * 0.04), my + j(h * 0.03)), (mx + w + j(w * 0.04), my + j(h * 0.03)),
           (mx + w + j(w * 0.05), my + h + j(h * 0.02)), (mx + j(w * 0.05), my + h + j(h * 0.02))]
    src = [(0, 0), (w, 0), (w, h), (0, h)]
    coeffs = perspective_coeffs(src, dst)
    page = img.transform((W, H), Image.PERSPECTIVE, coeffs, Image.BICUBIC, fillcolor=None)
    mask = Image.new("L", img.size, 255).transform((W, H), Image.PERSPECTIVE, coeffs,
                                                   Image.BILINEAR, fillcolor=0)
    table = Image.new("L", (W, H), surround)
    out = Image.composite(page, table, mask)
    # Light falling off from one side.
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    cx, cy = rng.uniform(0, W), rng.uniform(0, H)
    fall = 1.0 - 0.35 * np.hypot(xx - cx, yy - cy) / np.hypot(W, H)
    a = to_array(out) * fall
    out = from_array(a).filter(ImageFilter.GaussianBlur(rng.uniform(0.6, 1.3)))
    return grain(out, rng, 3)


def blank(rng, w, h):
    a = np.full((h, w), rng.uniform(200, 245), np.float32)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    a += rng.uniform(-20, 20) * (xx / w) + rng.uniform(-20, 20) * (yy / h)
    img = grain(from_array(a), rng, rng.uniform(1, 6))
    d = ImageDraw.Draw(img)
    for _ in range(rng.randrange(0, 40)):  # specks and dust
        x, y, r = rng.uniform(0, w), rng.uniform(0, h), rng.uniform(0.5, 2.5)
        d.ellipse((x - r, y - r, x + r, y + r), fill=rng.randrange(20, 120))
    return img


def noise(rng, w, h):
    g = np.random.default_rng(rng.randrange(1 << 30))
    kind = rng.randrange(3)
    if kind == 0:
        a = g.uniform(0, 255, (h, w))
    elif kind == 1:
        a = np.where(g.random((h, w)) < rng.uniform(0.02, 0.2), 25.0, 230.0)
    else:
        a = g.normal(128, 60, (h, w))
        img = from_array(a).filter(ImageFilter.GaussianBlur(rng.uniform(1, 4)))
        return contrast(img, 0, 255)
    return from_array(a)


def picture(rng, w, h):
    """Photograph-, engraving- or chart-like: smooth fields, shapes, hatching."""
    g = np.random.default_rng(rng.randrange(1 << 30))
    small = g.normal(0, 1, (max(2, h // 40), max(2, w // 40)))
    field = np.asarray(from_array(128 + 60 * small).resize((w, h), Image.BICUBIC), np.float32)
    img = from_array(field)
    d = ImageDraw.Draw(img)
    kind = rng.randrange(3)
    for _ in range(rng.randrange(5, 25)):
        x0, y0 = rng.uniform(0, w), rng.uniform(0, h)
        x1, y1 = x0 + rng.uniform(20, w / 3), y0 + rng.uniform(20, h / 3)
        shade = rng.randrange(0, 256)
        if kind == 0:
            d.ellipse((x0, y0, x1, y1), fill=shade)
        elif kind == 1:
            d.rectangle((x0, y0, x1, y1), fill=shade)
        else:  # hatching, as in an engraving
            step = rng.uniform(3, 8)
            slope = rng.uniform(-1, 1)
            t = x0
            while t < x1:
                d.line((t, y0, t + slope * (y1 - y0), y1), fill=shade // 3, width=1)
                t += step
    img = img.filter(ImageFilter.GaussianBlur(rng.uniform(0.5, 2)))
    return grain(img, rng, 4)


def realscans_pages(shared):
    folder = os.path.join(shared, "realscans")
    names = sorted(n for n in os.listdir(folder) if n.endswith((".jpg", ".png", ".tif")))
    # The README's picture pages, the music and the tickets are not text;
    # lyra.036 is itself sideways.
    skip = {"lept_cavalerie.11.jpg", "lept_lyra.036.jpg", "lept_tickets.tif", "lept_tel_3.tif",
            "tess_8071_093.3B.tif", "lept_pageseg2.tif", "lept_binding-example.45.jpg"}
    return [os.path.join(folder, n) for n in names if n not in skip]


def save(img, folder, name):
    os.makedirs(folder, exist_ok=True)
    img.save(os.path.join(folder, name + ".png"), optimize=True)


def font_pages(out, rng):
    # (set, name, font, vocabulary, long s, dpi, point size, columns, ink, paper, blur)
    plan = [
        ("tune", "blackletter-a", "blankenburg", GERMAN, False, 150, 12, 1, 20, 235, 0),
        ("tune", "blackletter-b", "blankenburg", GERMAN, False, 100, 14, 2, 60, 210, 0.8),
        ("tune", "blackletter-c", "blankenburg", GERMAN, False, 200, 10, 1, 90, 190, 1.2),
        ("tune", "garamond-longs-a", "garamond", ENGLISH, True, 150, 11, 1, 25, 235, 0),
        ("tune", "garamond-longs-b", "garamond", ENGLISH, True, 100, 12, 2, 110, 200, 1.0),
        ("tune", "courier-a", "courier", ENGLISH, False, 150, 12, 1, 40, 235, 0.7),
        ("tune", "courier-b", "courier", ENGLISH, False, 100, 10, 1, 120, 205, 1.0),
        ("tune", "oldstandard-a", "oldstandard", ENGLISH, True, 150, 10, 2, 30, 230, 0),
        ("heldout", "blackletter-d", "blankenburg", GERMAN, False, 150, 16, 1, 35, 225, 0.6),
        ("heldout", "blackletter-e", "blankenburg", GERMAN, False, 120, 11, 2, 100, 200, 1.0),
        ("heldout", "blackletter-f", "blankenburg", GERMAN, False, 200, 9, 1, 15, 240, 0),
        ("heldout", "junicode-longs-a", "junicode", ENGLISH, True, 150, 11, 1, 30, 230, 0),
        ("heldout", "junicode-longs-b", "junicode", ENGLISH, True, 110, 13, 2, 95, 195, 1.0),
        ("heldout", "typewriter-a", "typewriter", ENGLISH, False, 150, 12, 1, 45, 230, 0.8),
        ("heldout", "typewriter-b", "typewriter", ENGLISH, False, 100, 12, 1, 120, 200, 1.2),
        ("heldout", "libertine-a", "libertine", ENGLISH, False, 150, 10, 2, 25, 235, 0),
    ]
    for s, name, font, vocab, old, dpi, pt, cols, ink, paper, blur in plan:
        w, h = int(8.27 * dpi), int(11.69 * dpi)
        img = typeset(FONTS[font], int(pt * dpi / 72), w, h, rng, vocab, old, ink, paper,
                      columns=cols)
        if blur:
            img = img.filter(ImageFilter.GaussianBlur(blur))
        img = grain(img, rng, 3)
        save(img, os.path.join(out, s, "text"), name)
        if name.endswith("-a"):
            save(photograph(img, rng), os.path.join(out, s, "text"), name + "-photo")


def degraded_pages(out, rng, shared):
    for k, path in enumerate(realscans_pages(shared)):
        s = "tune" if k % 2 == 0 else "heldout"
        base = os.path.splitext(os.path.basename(path))[0]
        img = Image.open(path).convert("L")
        # A long side of about 1100 pixels (100 to 150 dpi for most pages).
        f = min(1.0, 1100.0 / max(img.size))
        small = scale(img, f)
        low = contrast(small.filter(ImageFilter.GaussianBlur(0.8)), 90, 200)
        save(grain(low, rng, 4), os.path.join(out, s, "text"), "scan-" + base + "-low")
        if k % 3 == 0:
            save(photograph(scale(img, min(1.0, 1300.0 / max(img.size))), rng),
                 os.path.join(out, s, "text"), "scan-" + base + "-photo")


def nontext_pages(out, rng):
    for s, count in (("tune", 4), ("heldout", 4)):
        for k in range(count):
            w, h = rng.randrange(700, 1300), rng.randrange(900, 1700)
            save(blank(rng, w, h), os.path.join(out, s, "nontext"), "blank-%d" % k)
            save(noise(rng, w, h), os.path.join(out, s, "nontext"), "noise-%d" % k)
            save(picture(rng, w, h), os.path.join(out, s, "nontext"), "picture-%d" % k)


def fixtures(folder):
    """Small 1-bit pages for the engine tests, which make them grey, faint
    and blurred themselves: blackletter, and old-style type with long s."""
    rng = random.Random(37)
    for name, font, vocab, old in (("blackletter", "blankenburg", GERMAN, False),
                                   ("old-style-long-s", "garamond", ENGLISH, True)):
        img = typeset(FONTS[font], 22, 560, 760, rng, vocab, old=old, heading=False)
        save(img.point(lambda v: 255 if v >= 128 else 0).convert("1"), folder, name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--fixtures", action="store_true",
                    help="write only the engine tests' pages into OUT")
    ap.add_argument("--shared", default=os.path.join(os.path.dirname(__file__), "..", "..",
                                                     "shared"))
    args = ap.parse_args()
    missing = [p for p in FONTS.values() if not os.path.exists(p)]
    if missing:
        sys.exit("missing fonts (install the Debian packages named in this script): " +
                 ", ".join(missing))
    if args.fixtures:
        fixtures(args.out)
        return
    rng = random.Random(2026)
    font_pages(args.out, rng)
    degraded_pages(args.out, rng, args.shared)
    nontext_pages(args.out, rng)


if __name__ == "__main__":
    main()
