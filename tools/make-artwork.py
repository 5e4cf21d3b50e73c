#!/usr/bin/env python3
"""Draws the program's icons and the status pane picture.

Standard library only: the BMP and ICO bytes are written by hand so that the
files come out the same on every machine. Run from anywhere:

    python3 tools/make-artwork.py [output folder]

The output folder defaults to shell/resources/ of this repository.
"""

import os
import struct
import sys

# The fixed 16-colour palette, so the 4-bit icons look the same on any display.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)
CLEAR = None  # transparent in the icon's mask


# ---------------------------------------------------------------- icons

class IconImage:
    def __init__(self, size):
        self.size = size
        self.pixels = [[CLEAR] * size for _ in range(size)]

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)

    def box(self, x0, y0, x1, y1, inside, edge=BLACK):
        self.fill(x0, y0, x1, y1, inside)
        self.frame(x0, y0, x1, y1, edge)


def draw_icon_32():
    """A server tower linked to a workstation screen."""
    img = IconImage(32)
    # network cable under both machines
    img.fill(9, 27, 24, 28, NAVY)
    img.fill(23, 22, 24, 28, NAVY)
    # server tower, lit from the left
    img.box(2, 1, 16, 29, SILVER)
    img.fill(3, 2, 3, 28, WHITE)
    img.fill(3, 2, 15, 2, WHITE)
    img.fill(15, 3, 15, 28, GREY)
    img.fill(3, 28, 15, 28, GREY)
    for y in (5, 10, 15):  # drive bays
        img.box(5, y, 13, y + 3, SILVER, GREY)
        img.fill(6, y + 1, 12, y + 1, WHITE)
        img.fill(8, y + 2, 10, y + 2, BLACK)
    img.fill(11, 20, 12, 21, LIME)  # power light
    img.fill(5, 20, 6, 21, YELLOW)  # disk light
    for y in (24, 26):  # vents
        img.fill(5, y, 13, y, GREY)
    # workstation screen
    img.box(17, 9, 30, 20, SILVER)
    img.box(19, 11, 28, 18, BLUE)
    img.fill(20, 12, 23, 12, AQUA)
    img.fill(20, 14, 26, 14, AQUA)
    img.fill(20, 16, 25, 16, AQUA)
    img.fill(22, 21, 25, 21, GREY)
    img.box(19, 22, 28, 24, SILVER)
    return img


def draw_icon_16():
    """The same glyph, redrawn for 16 x 16 rather than scaled."""
    img = IconImage(16)
    img.fill(5, 14, 12, 14, NAVY)
    img.fill(12, 11, 12, 14, NAVY)
    img.box(0, 0, 7, 15, SILVER)
    img.fill(1, 1, 1, 14, WHITE)
    img.fill(2, 3, 5, 3, BLACK)
    img.fill(2, 5, 5, 5, BLACK)
    img.put(5, 8, LIME)
    img.fill(2, 10, 5, 10, GREY)
    img.fill(2, 12, 5, 12, GREY)
    img.box(8, 4, 15, 10, SILVER)
    img.fill(9, 5, 14, 9, BLUE)
    img.fill(10, 6, 12, 6, AQUA)
    img.fill(10, 8, 13, 8, AQUA)
    img.fill(11, 11, 13, 11, GREY)
    return img


def icon_entry_bytes(img):
    """DIB of one icon image: header, palette, 4-bit colours, 1-bit mask."""
    size = img.size
    colour_row = ((size * 4 + 31) // 32) * 4
    mask_row = ((size + 31) // 32) * 4
    colours = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # DIB rows run bottom-up
        row = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x in range(size):
            index = img.pixels[y][x]
            if index is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                index = 0
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        colours += row
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0,
                         len(colours) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colours) + bytes(mask)


def ico_bytes(images):
    blobs = [icon_entry_bytes(img) for img in images]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for img, blob in zip(images, blobs):
        out += struct.pack('<BBBBHHII', img.size % 256, img.size % 256, 16, 0, 1, 4,
                           len(blob), offset)
        offset += len(blob)
    return out + b''.join(blobs)


# ------------------------------------------------------------- picture

PICTURE_WIDTH, PICTURE_HEIGHT = 236, 287
SCALE = 3  # drawn at three times the size, then averaged down for soft edges


class Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.rows = [[colour] * width for _ in range(height)]

    def fill(self, x0, y0, x1, y1, colour):
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(x1)), min(self.height, int(y1))
        for y in range(y0, y1):
            row = self.rows[y]
            row[x0:x1] = [colour] * max(0, x1 - x0)

    def box(self, x0, y0, x1, y1, inside, edge, thickness):
        self.fill(x0, y0, x1, y1, edge)
        self.fill(x0 + thickness, y0 + thickness, x1 - thickness, y1 - thickness, inside)

    def disc(self, cx, cy, radius, colour):
        for y in range(int(cy - radius), int(cy + radius) + 1):
            for x in range(int(cx - radius), int(cx + radius) + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    if 0 <= x < self.width and 0 <= y < self.height:
                        self.rows[y][x] = colour

    def line(self, x0, y0, x1, y1, colour, thickness):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(steps + 1):
            t = i / steps
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thickness / 2, colour)

    def averaged(self, factor):
        width, height = self.width // factor, self.height // factor
        out = []
        for y in range(height):
            row = []
            for x in range(width):
                r = g = b = 0
                for dy in range(factor):
                    src = self.rows[y * factor + dy]
                    for dx in range(factor):
                        pr, pg, pb = src[x * factor + dx]
                        r += pr
                        g += pg
                        b += pb
                n = factor * factor
                row.append((r // n, g // n, b // n))
            out.append(row)
        return out


PAPER = (255, 255, 255)
GRID_MINOR = (234, 240, 247)
GRID_MAJOR = (214, 225, 238)
INK = (58, 74, 98)
CASE = (196, 205, 218)
CASE_LIGHT = (228, 233, 240)
SCREEN = (70, 120, 180)
SCREEN_GLARE = (150, 190, 225)
CABLE = (110, 140, 175)
LED = (70, 190, 90)


def draw_grid(canvas, s):
    for x in range(0, PICTURE_WIDTH, 12):
        canvas.fill(x * s, 0, x * s + s, canvas.height, GRID_MAJOR if x % 48 == 0 else GRID_MINOR)
    for y in range(0, PICTURE_HEIGHT, 12):
        canvas.fill(0, y * s, canvas.width, y * s + s, GRID_MAJOR if y % 48 == 0 else GRID_MINOR)


def draw_server(canvas, s, x, y):
    w, h = 44, 78
    canvas.box(x * s, y * s, (x + w) * s, (y + h) * s, CASE, INK, 2 * s)
    canvas.fill((x + 2) * s, (y + 2) * s, (x + 5) * s, (y + h - 2) * s, CASE_LIGHT)
    for i in range(3):  # drive bays
        by = y + 8 + i * 11
        canvas.box((x + 8) * s, by * s, (x + w - 8) * s, (by + 8) * s, CASE_LIGHT, INK, s)
        canvas.fill((x + 12) * s, (by + 4) * s, (x + w - 12) * s, (by + 5) * s, INK)
    canvas.disc((x + w - 11) * s, (y + 48) * s, 2.5 * s, LED)
    for i in range(4):  # vents
        vy = y + 56 + i * 5
        canvas.fill((x + 9) * s, vy * s, (x + w - 9) * s, (vy + 2) * s, INK)


def draw_workstation(canvas, s, x, y):
    w, h = 48, 34
    canvas.box(x * s, y * s, (x + w) * s, (y + h) * s, CASE, INK, 2 * s)
    canvas.fill((x + 5) * s, (y + 5) * s, (x + w - 5) * s, (y + h - 5) * s, SCREEN)
    canvas.line((x + 9) * s, (y + 20) * s, (x + 19) * s, (y + 9) * s, SCREEN_GLARE, 2 * s)
    canvas.line((x + 9) * s, (y + 26) * s, (x + 25) * s, (y + 10) * s, SCREEN_GLARE, 1.5 * s)
    canvas.fill((x + w / 2 - 5) * s, (y + h) * s, (x + w / 2 + 5) * s, (y + h + 6) * s, INK)
    canvas.box((x + w / 2 - 14) * s, (y + h + 6) * s, (x + w / 2 + 14) * s, (y + h + 10) * s,
               CASE, INK, s)


def draw_picture():
    s = SCALE
    canvas = Canvas(PICTURE_WIDTH * s, PICTURE_HEIGHT * s, PAPER)
    draw_grid(canvas, s)
    # Workstations around a server in the lower right; the upper left
    # stays plain grid because the count is drawn there at (0, 50).
    server_x, server_y = 170, 196
    stations = [(118, 132), (174, 112), (92, 214)]
    hub_x, hub_y = server_x + 22, server_y - 12
    for sx, sy in stations:
        canvas.line((sx + 24) * s, (sy + 17) * s, hub_x * s, hub_y * s, CABLE, 2.5 * s)
    canvas.line(hub_x * s, hub_y * s, hub_x * s, server_y * s, CABLE, 2.5 * s)
    canvas.disc(hub_x * s, hub_y * s, 4 * s, INK)
    for sx, sy in stations:
        draw_workstation(canvas, s, sx, sy)
    draw_server(canvas, s, server_x, server_y)
    return canvas.averaged(s)


def bmp_bytes(rows):
    """24-bit BI_RGB DIB in a BMP file: bottom-up rows padded to 4 bytes."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b in row:
            pixels += bytes((b, g, r))
        pixels += bytes(stride - width * 3)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'shell', 'resources')
    files = {
        'trvlicman.ico': ico_bytes([draw_icon_32(), draw_icon_16()]),
        'status.bmp': bmp_bytes(draw_picture()),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
