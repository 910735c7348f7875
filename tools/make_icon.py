#!/usr/bin/env python3
"""Generate the Tarvello application icon, src/app/res/tarvello.ico (and, with
--png SIZE OUTPUT, the PNG files of src/app/res/hicolor/ for Linux desktops).

What it draws (24x24): a dark-blue memory card seen from the front, with
rounded corners, the top-right corner clipped off and three gold contact
stripes along the top edge; over its lower half a bold green down-arrow with a
dark green rim, whose tip breaks out through the bottom edge of the card. The
picture means "fresh files are coming down onto the card".

The picture is described once as vector shapes in 24x24 pixel units and
rendered with 4x4 supersampling into one RGBA image (alpha is the covered
fraction of each pixel, colours are averaged premultiplied). Both images in
the file come from that one rendering:

  * 32-bit image: the RGBA pixels as they are (real alpha, smooth edges).
  * 8-bit image: pixels with alpha < 128 become the transparent index 0, the
    rest are opaque and mapped to a palette of at most 255 colours (exact if
    the picture has that few, otherwise a median-cut reduction).

File layout (all integers little-endian):

  ICONDIR        6 bytes   reserved 0, type 1 (icon), count 2
  ICONDIRENTRY  16 bytes   x2: width 24, height 24, colour count (0 for the
                           256-colour image, which means 256), reserved 0,
                           planes 1, bit count (8 or 32), byte size, offset
  image 1               BITMAPINFOHEADER (40 bytes, biHeight 48 = XOR + AND,
                        biBitCount 8), 256 palette entries B,G,R,0, then
                        24 rows of 24 index bytes, bottom row first, then the
                        1-bit AND mask (24 rows of 4 bytes, bottom row first,
                        bit set = transparent)
  image 2               BITMAPINFOHEADER (biBitCount 32), 24 rows of B,G,R,A
                        bottom row first, then the AND mask as above (bit set
                        where alpha is 0)

The output is deterministic: the same bytes on every run and every machine,
since the rendering uses no randomness, no clock and no dictionary-order
dependent choices.

Usage:
  make_icon.py [OUTPUT]          write the icon (default: the path above)
  make_icon.py --check [FILE]    re-parse an icon file and print its layout;
                                 exit status 1 if it is not what we write
"""

import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 24
SUPER = 4  # samples per pixel along each axis

DEFAULT_OUTPUT = Path(__file__).resolve().parent.parent / "src" / "app" / "res" / "tarvello.ico"

# Colours (R, G, B).
CARD_RIM = (22, 33, 56)
CARD_BODY = (52, 88, 140)
CARD_SHINE = (74, 114, 170)
GOLD = (240, 188, 52)
GOLD_DARK = (176, 124, 22)
ARROW_RIM = (14, 84, 34)
ARROW_BODY = (52, 196, 84)


# --- geometry -------------------------------------------------------------

def rounded_polygon(points, radii, arc_steps=6):
    """Outline of a convex-or-not polygon with each vertex filleted by its radius.

    points are (x, y) in drawing order; radii[i] belongs to points[i] (0 keeps
    the corner sharp). Returns the polygon with arcs replaced by short segments.
    """
    out = []
    n = len(points)
    for i in range(n):
        px, py = points[i - 1]
        cx, cy = points[i]
        nx, ny = points[(i + 1) % n]
        r = radii[i]
        if r <= 0:
            out.append((cx, cy))
            continue
        ax, ay = px - cx, py - cy
        bx, by = nx - cx, ny - cy
        la, lb = math.hypot(ax, ay), math.hypot(bx, by)
        ax, ay, bx, by = ax / la, ay / la, bx / lb, by / lb
        angle = math.acos(max(-1.0, min(1.0, ax * bx + ay * by)))
        t = r / math.tan(angle / 2)
        t1 = (cx + ax * t, cy + ay * t)
        t2 = (cx + bx * t, cy + by * t)
        hx, hy = ax + bx, ay + by
        hl = math.hypot(hx, hy)
        d = r / math.sin(angle / 2)
        ox, oy = cx + hx / hl * d, cy + hy / hl * d
        a1 = math.atan2(t1[1] - oy, t1[0] - ox)
        a2 = math.atan2(t2[1] - oy, t2[0] - ox)
        sweep = a2 - a1
        while sweep > math.pi:
            sweep -= 2 * math.pi
        while sweep < -math.pi:
            sweep += 2 * math.pi
        for k in range(arc_steps + 1):
            a = a1 + sweep * k / arc_steps
            out.append((ox + r * math.cos(a), oy + r * math.sin(a)))
    return out


def inside(poly, x, y):
    """Even-odd point-in-polygon test."""
    hit = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i - 1]
        x2, y2 = poly[i]
        if (y1 > y) != (y2 > y):
            if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
    return hit


def edge_distance(poly, x, y):
    """Distance from (x, y) to the nearest edge of the polygon."""
    best = float("inf")
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i - 1]
        x2, y2 = poly[i]
        dx, dy = x2 - x1, y2 - y1
        ll = dx * dx + dy * dy
        t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / ll))
        best = min(best, math.hypot(x - x1 - t * dx, y - y1 - t * dy))
    return best


# Card: x 3..20, y 1..21.5, top-right corner clipped by 4 px.
CARD = rounded_polygon(
    [(3.0, 1.0), (16.0, 1.0), (20.0, 5.0), (20.0, 21.5), (3.0, 21.5)],
    [1.8, 0.8, 0.8, 1.8, 1.8])

# Gold contacts: three pixel-aligned stripes under the top edge.
CONTACTS = [(x, 3.0, x + 2.0, 7.0) for x in (5.0, 8.0, 11.0)]

# Down-arrow: shaft x 9..15 from y 8, head x 4..20 from y 13.5, tip at y 23.5.
ARROW = rounded_polygon(
    [(9.0, 8.0), (15.0, 8.0), (15.0, 13.5), (20.0, 13.5), (12.0, 23.5),
     (4.0, 13.5), (9.0, 13.5)],
    [0.7, 0.7, 0.0, 0.7, 0.9, 0.7, 0.0])

ARROW_BOX = (3.0, 7.0, 21.0, 24.0)  # cheap reject before the polygon tests


def sample(x, y):
    """Colour at one sample point: (R, G, B) or None where nothing is drawn."""
    ax0, ay0, ax1, ay1 = ARROW_BOX
    if ax0 <= x <= ax1 and ay0 <= y <= ay1 and inside(ARROW, x, y):
        return ARROW_RIM if edge_distance(ARROW, x, y) < 1.1 else ARROW_BODY
    if not inside(CARD, x, y):
        return None
    if edge_distance(CARD, x, y) < 1.0:
        return CARD_RIM
    for x0, y0, x1, y1 in CONTACTS:
        if x0 <= x < x1 and y0 <= y < y1:
            # A darker left edge and foot give the stripes some depth.
            return GOLD_DARK if (x < x0 + 0.5 or y >= y1 - 0.75) else GOLD
    # A lighter band down the left side of the body reads as a bevel.
    return CARD_SHINE if x < 5.0 else CARD_BODY


def render(size=SIZE):
    """The picture as size*size (R, G, B, A) tuples, top row first; the shapes
    are in SIZE units, so another size scales them."""
    pixels = []
    n = SUPER * SUPER
    scale = SIZE / size
    for py in range(size):
        for px in range(size):
            r = g = b = cover = 0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    c = sample((px + (sx + 0.5) / SUPER) * scale, (py + (sy + 0.5) / SUPER) * scale)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        cover += 1
            if cover == 0:
                pixels.append((0, 0, 0, 0))
            else:
                # Average of the covered samples = un-premultiplied colour.
                pixels.append(((r + cover // 2) // cover, (g + cover // 2) // cover,
                               (b + cover // 2) // cover, (255 * cover + n // 2) // n))
    return pixels


# --- palette --------------------------------------------------------------

def median_cut(colours, limit):
    """Reduce a sorted list of distinct (R, G, B) to at most `limit` colours.

    Returns a dict colour -> representative colour. Boxes are split on their
    widest channel at the median; ties are broken by list order, so the
    result is deterministic.
    """
    boxes = [sorted(colours)]
    while len(boxes) < limit:
        best, best_range = None, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            rng = max(max(c[ch] for c in box) - min(c[ch] for c in box) for ch in range(3))
            if rng > best_range:
                best, best_range = i, rng
        if best is None:
            break
        box = boxes.pop(best)
        ch = max(range(3), key=lambda k: (max(c[k] for c in box) - min(c[k] for c in box), -k))
        box.sort(key=lambda c: (c[ch], c))
        mid = len(box) // 2
        boxes[best:best] = [box[:mid], box[mid:]]
    mapping = {}
    for box in boxes:
        m = len(box)
        rep = tuple((sum(c[k] for c in box) + m // 2) // m for k in range(3))
        for c in box:
            mapping[c] = rep
    return mapping


def quantise(pixels):
    """8-bit form of the picture: (palette of 256 RGB, SIZE*SIZE indices).

    Index 0 is the transparent slot; alpha < 128 maps there.
    """
    opaque = sorted({p[:3] for p in pixels if p[3] >= 128})
    if len(opaque) <= 255:
        mapping = {c: c for c in opaque}
    else:
        mapping = median_cut(opaque, 255)
    palette = [(0, 0, 0)] + sorted(set(mapping.values()))
    index_of = {c: i for i, c in enumerate(palette)}
    indices = [0 if p[3] < 128 else index_of[mapping[p[:3]]] for p in pixels]
    palette += [(0, 0, 0)] * (256 - len(palette))
    return palette, indices


# --- file writing ---------------------------------------------------------

def row_stride(bits_per_pixel):
    return (SIZE * bits_per_pixel + 31) // 32 * 4


def info_header(bit_count, image_bytes):
    # biSize, biWidth, biHeight (XOR + AND), biPlanes, biBitCount,
    # biCompression (none), biSizeImage, ppm x/y, biClrUsed, biClrImportant.
    return struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, bit_count, 0,
                       image_bytes, 0, 0, 0, 0)


def and_mask(transparent):
    """1-bit mask rows, bottom row first; transparent[i] for pixel i (top-down)."""
    out = bytearray()
    stride = row_stride(1)
    for y in range(SIZE - 1, -1, -1):
        row = bytearray(stride)
        for x in range(SIZE):
            if transparent[y * SIZE + x]:
                row[x >> 3] |= 0x80 >> (x & 7)
        out += row
    return bytes(out)


def image_8bit(pixels):
    palette, indices = quantise(pixels)
    xor = bytearray()
    pad = bytes(row_stride(8) - SIZE)
    for y in range(SIZE - 1, -1, -1):
        xor += bytes(indices[y * SIZE:(y + 1) * SIZE]) + pad
    mask = and_mask([i == 0 for i in indices])
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return info_header(8, len(xor) + len(mask)) + pal + bytes(xor) + mask


def image_32bit(pixels):
    xor = bytearray()
    for y in range(SIZE - 1, -1, -1):
        for r, g, b, a in pixels[y * SIZE:(y + 1) * SIZE]:
            xor += struct.pack("<BBBB", b, g, r, a)
    mask = and_mask([p[3] == 0 for p in pixels])
    return info_header(32, len(xor) + len(mask)) + bytes(xor) + mask


def build_icon():
    pixels = render()
    images = [(0, 8, image_8bit(pixels)), (0, 32, image_32bit(pixels))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for colour_count, bits, data in images:
        out += struct.pack("<BBBBHHII", SIZE, SIZE, colour_count, 0, 1, bits,
                           len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return out


# --- check ----------------------------------------------------------------

def check(path):
    """Re-parse an icon file; print what is in it; return a list of problems."""
    data = Path(path).read_bytes()
    problems = []

    def need(cond, what):
        if not cond:
            problems.append(what)
        return cond

    print(f"{path}: {len(data)} bytes")
    if not need(len(data) >= 6, "file shorter than ICONDIR"):
        return problems
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    print(f"ICONDIR reserved={reserved} type={kind} count={count}")
    need(reserved == 0 and kind == 1, "ICONDIR is not an icon header")
    need(count == 2, "expected exactly two images")
    if not need(len(data) >= 6 + 16 * count, "directory runs past end of file"):
        return problems
    expect_bits = [8, 32]
    end_of_last = 6 + 16 * count
    for i in range(count):
        w, h, colours, res, planes, bits, size, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * i)
        print(f"entry {i}: {w}x{h} colours={colours} reserved={res} planes={planes} "
              f"bits={bits} bytes={size} offset={offset}")
        need(w == SIZE and h == SIZE, f"entry {i}: not {SIZE}x{SIZE}")
        need(colours == 0 and res == 0 and planes == 1, f"entry {i}: bad colour/planes fields")
        if i < len(expect_bits):
            need(bits == expect_bits[i], f"entry {i}: expected {expect_bits[i]} bits")
        need(offset == end_of_last, f"entry {i}: image not packed after the previous one")
        end_of_last = offset + size
        if not need(offset + size <= len(data) and size >= 40, f"entry {i}: image out of file"):
            continue
        (bi_size, bw, bh, bplanes, bbits, comp, isize, _, _, used, _) = struct.unpack_from(
            "<IiiHHIIiiII", data, offset)
        print(f"  header: size={bi_size} {bw}x{bh} planes={bplanes} bits={bbits} "
              f"compression={comp} imagesize={isize} clrused={used}")
        need(bi_size == 40 and bw == SIZE and bh == 2 * SIZE and bplanes == 1
             and bbits == bits and comp == 0, f"image {i}: header does not match entry")
        palette_bytes = 4 * (used or 256) if bbits <= 8 else 0
        xor_bytes = row_stride(bbits) * SIZE
        mask_bytes = row_stride(1) * SIZE
        expected = 40 + palette_bytes + xor_bytes + mask_bytes
        print(f"  palette={palette_bytes} xor={xor_bytes} and={mask_bytes} "
              f"total={expected} (entry says {size})")
        need(expected == size, f"image {i}: size does not add up")
        need(isize in (0, xor_bytes + mask_bytes), f"image {i}: biSizeImage wrong")
        if bbits == 8 and expected == size:
            pal = data[offset + 40:offset + 40 + palette_bytes]
            need(all(pal[k] == 0 for k in range(3, len(pal), 4)),
                 f"image {i}: palette reserved byte not 0")
            xor = data[offset + 40 + palette_bytes:offset + 40 + palette_bytes + xor_bytes]
            mask = data[offset + 40 + palette_bytes + xor_bytes:offset + size]
            used_idx = {xor[k] for k in range(len(xor))}
            print(f"  palette indices used: {len(used_idx)}")
            stride = row_stride(1)
            for r in range(SIZE):
                for x in range(SIZE):
                    bit = (mask[r * stride + (x >> 3)] >> (7 - (x & 7))) & 1
                    if bit != (xor[r * row_stride(8) + x] == 0):
                        problems.append(f"image {i}: AND mask disagrees with index 0")
                        break
        if bbits == 32 and expected == size:
            xor = data[offset + 40:offset + 40 + xor_bytes]
            mask = data[offset + 40 + xor_bytes:offset + size]
            alphas = xor[3::4]
            print(f"  alpha: {sum(a == 0 for a in alphas)} clear, "
                  f"{sum(a == 255 for a in alphas)} opaque, "
                  f"{sum(0 < a < 255 for a in alphas)} partial")
            stride = row_stride(1)
            for r in range(SIZE):
                for x in range(SIZE):
                    bit = (mask[r * stride + (x >> 3)] >> (7 - (x & 7))) & 1
                    if bit != (alphas[r * SIZE + x] == 0):
                        problems.append(f"image {i}: AND mask disagrees with alpha")
                        break
    need(end_of_last == len(data), "trailing or missing bytes after the last image")
    return problems


def png(size):
    """The picture at size x size pixels as a PNG file (8-bit RGBA), for the
    icon themes of Linux desktops."""
    pixels = render(size)
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # filter type: none
        for r, g, b, a in pixels[y * size:(y + 1) * size]:
            raw += bytes((r, g, b, a))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    if argv and argv[0] == "--png":
        if len(argv) != 3:
            print("usage: make_icon.py --png SIZE OUTPUT")
            return 2
        out = Path(argv[2])
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_bytes(png(int(argv[1])))
        print(f"wrote {out}")
        return 0
    if argv and argv[0] == "--check":
        path = argv[1] if len(argv) > 1 else DEFAULT_OUTPUT
        problems = check(path)
        for p in problems:
            print("PROBLEM:", p)
        print("OK" if not problems else f"{len(problems)} problem(s)")
        return 0 if not problems else 1
    out = Path(argv[0]) if argv else DEFAULT_OUTPUT
    out.parent.mkdir(parents=True, exist_ok=True)
    data = build_icon()
    out.write_bytes(data)
    print(f"wrote {out} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
