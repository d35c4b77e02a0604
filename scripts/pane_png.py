#!/usr/bin/env python3
"""Draws a terminal capture as a PNG: the text and colours of
`capture-pane -p -e` of a tmux server (SGR colour sequences: the 8/16 colours, the
256-colour palette, direct RGB, reverse), each cell drawn with GNU Unifont's
glyph (8 x 16, or 16 x 16 for a double-width character) in its colours.

    scripts/pane_png.py CAPTURE.ansi OUT.png [COLUMNS ROWS]
"""
import re
import struct
import sys
import unicodedata
import zlib

UNIFONT = "/usr/share/unifont/unifont.hex"
DEFAULT_FG, DEFAULT_BG = (0xC0, 0xC0, 0xC0), (0x00, 0x00, 0x00)
BASIC = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205),
         (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255),
         (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette(n):
    """The xterm 256-colour palette: 16 basic colours, a 6x6x6 cube, 24 greys."""
    if n < 16:
        return BASIC[n]
    if n < 232:
        n -= 16
        level = [0, 95, 135, 175, 215, 255]
        return (level[n // 36], level[n // 6 % 6], level[n % 6])
    grey = 8 + 10 * (n - 232)
    return (grey, grey, grey)


def load_font():
    glyphs = {}
    with open(UNIFONT) as f:
        for line in f:
            code, bits = line.strip().split(":")
            glyphs[int(code, 16)] = bits
    return glyphs


def apply_sgr(params, state):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.update(fg=None, bg=None, reverse=False)
        elif c == 7:
            state["reverse"] = True
        elif c == 27:
            state["reverse"] = False
        elif 30 <= c <= 37 or 90 <= c <= 97:
            state["fg"] = palette(c - 30 if c < 90 else c - 90 + 8)
        elif 40 <= c <= 47 or 100 <= c <= 107:
            state["bg"] = palette(c - 40 if c < 100 else c - 100 + 8)
        elif c == 39:
            state["fg"] = None
        elif c == 49:
            state["bg"] = None
        elif c in (38, 48) and i + 1 < len(codes):
            key = "fg" if c == 38 else "bg"
            if codes[i + 1] == 5 and i + 2 < len(codes):
                state[key] = palette(codes[i + 2])
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                state[key] = tuple(codes[i + 2:i + 5])
                i += 4
        i += 1


def cells_of(capture, columns, rows):
    """The capture as rows of cells (character, fg, bg)."""
    grid = [[(" ", DEFAULT_FG, DEFAULT_BG)] * columns for _ in range(rows)]
    state = {"fg": None, "bg": None, "reverse": False}
    for r, line in enumerate(capture.split("\n")[:rows]):
        col = 0
        for m in re.finditer(r"\x1b\[([0-9;]*)m|\x1b[^\[]|([^\x1b])", line):
            if m.group(2) is None:
                if m.group(1) is not None:
                    apply_sgr(m.group(1), state)
                continue
            ch = m.group(2)
            width = 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
            if col + width > columns:
                break
            fg, bg = state["fg"] or DEFAULT_FG, state["bg"] or DEFAULT_BG
            if state["reverse"]:
                fg, bg = bg, fg
            grid[r][col] = (ch, fg, bg)
            if width == 2:
                grid[r][col + 1] = (None, fg, bg)
            col += width
    return grid


def render(grid, glyphs, columns, rows):
    width, height = columns * 8, rows * 16
    pixels = [bytearray(width * 3) for _ in range(height)]
    for r, row in enumerate(grid):
        for c, (ch, fg, bg) in enumerate(row):
            if ch is None:
                continue
            bits = glyphs.get(ord(ch), glyphs.get(0xFFFD, "0" * 32))
            cell_w = len(bits) * 4 // 16  # 8 or 16 pixels: 4 bits a hex digit, 16 rows
            for y in range(16):
                line = int(bits[y * cell_w // 4:(y + 1) * cell_w // 4], 16)
                out = pixels[r * 16 + y]
                for x in range(cell_w):
                    px = c * 8 + x
                    if px >= width:
                        break
                    colour = fg if line >> (cell_w - 1 - x) & 1 else bg
                    out[px * 3:px * 3 + 3] = bytes(colour)
    return width, height, pixels


def write_png(path, width, height, pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    capture = open(sys.argv[1], encoding="utf-8").read()
    lines = capture.rstrip("\n").split("\n")
    columns = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    rows = int(sys.argv[4]) if len(sys.argv) > 4 else len(lines)
    grid = cells_of(capture, columns, rows)
    write_png(sys.argv[2], *render(grid, load_font(), columns, rows))


if __name__ == "__main__":
    main()
