#!/usr/bin/env python3
"""Draws the include graph of src/ between its libraries, as an SVG.

    scripts/include_graph.py [OUT.svg]     (default: docs/include_graph.svg)

A box is one library (a folder of src/; pc98/devices and each program of
src/programs apart); an arrow A -> B
says a file of A includes a header of B (an arrow that a longer way down
implies is not drawn). Boxes stand on floors: each above everything it
includes. The script also prints the arrows and exits 1 when
the libraries include each other in a circle, naming it. The lines of
each library and its share of src/ are printed beside its arrows.
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SRC = os.path.join(ROOT, "src")
# Folders that are libraries of their own inside another folder.
APART = ["programs/quelp-render", "programs/quelp", "pc98/devices"]
# Where each library stands across its floor (in columns), so that arrows
# pass beside the boxes; a library not named here goes to the right.
COLUMN = {"programs/quelp-render": 4.6, "render": 4.6, "programs/quelp": 0.6, "app": 2.5, "filer": 2.0,
          "screen": 3.0, "engine": 2.0, "transfer": 3.0, "midi_out": 2.5, "song": 2.5, "config": 2.5,
          "host": 0.6, "platform": 2.5, "sim": 3.6, "pc98": 1.1, "pc98/devices": 0.7, "sinks": 4.0,
          "common": 2.5}
PLAYER = {"app", "filer", "screen", "transfer", "engine", "midi_out", "song", "config"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def library_of(path):
    """The library of a path below src/ ("pc98/dos/dos_fs.h" -> "pc98")."""
    for apart in APART:
        if path == apart or path.startswith(apart + "/"):
            return apart
    return path.split("/", 1)[0] if "/" in path else None


def read_graph():
    edges, lines = defaultdict(set), defaultdict(int)
    for folder, _, files in os.walk(SRC):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, SRC).replace(os.sep, "/")
            lib = library_of(rel)
            with open(full, encoding="utf-8", errors="replace") as f:
                text = f.read().split("\n")
            lines[lib] += len(text)
            for line in text:
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = library_of(m.group(1))
                if target and target != lib and os.path.exists(os.path.join(SRC, m.group(1))):
                    edges[lib].add(target)
    return edges, lines


def circles(nodes, edges):
    """The strongly connected sets of more than one library (Tarjan)."""
    index, low, stack, on, out, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


def floors(nodes, edges):
    """Floor of each library: 0 for one that includes nothing, else one above the highest it includes."""
    floor = {}

    def height(v, seen=()):
        if v in floor:
            return floor[v]
        if v in seen:
            return 0
        floor[v] = 1 + max((height(w, seen + (v,)) for w in edges.get(v, ())), default=-1)
        return floor[v]

    for v in nodes:
        height(v)
    return floor


def reduced(nodes, edges):
    """The arrows no longer way down implies (A -> B where no A -> C -> ... -> B)."""
    def reach(v, seen):
        for w in edges.get(v, ()):
            if w not in seen:
                seen.add(w)
                reach(w, seen)
        return seen

    out = {}
    for v in nodes:
        direct = set(edges.get(v, ()))
        implied = set()
        for w in direct:
            implied |= reach(w, set())
        out[v] = direct - implied
    return out


def colour(lib):
    if lib.startswith("programs") or lib == "render":
        return "#f3e2c7"
    if lib in PLAYER:
        return "#d9e8f5"
    return "#dcefd9"


def svg(nodes, edges, lines, floor):
    width_of = {v: max(90, 9 * len(v) + 24) for v in nodes}
    gap, row_h, box_h, margin, unit = 28, 80, 46, 30, 150
    top = max(floor.values())
    pos, right = {}, defaultdict(lambda: 5.6)
    for v in sorted(nodes):
        column = COLUMN.get(v)
        if column is None:
            column = right[floor[v]]
            right[floor[v]] += 1
        pos[v] = (margin + column * unit - width_of[v] / 2 + 60, margin + (top - floor[v]) * row_h + 56)
    total_w = max(x + width_of[v] for v, (x, _) in pos.items()) + margin
    total_w = max(total_w, 900)
    total_h = margin * 2 + (top + 1) * row_h + 40
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{total_w:.0f}" height="{total_h:.0f}" '
           f'font-family="DejaVu Sans, sans-serif" font-size="13">',
           '<defs><marker id="a" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="7" markerHeight="7" '
           'orient="auto-start-reverse"><path d="M0,0 L10,5 L0,10 z" fill="#555"/></marker></defs>',
           f'<rect width="100%" height="100%" fill="white"/>',
           f'<text x="{margin}" y="{margin}" font-size="15" font-weight="bold">The libraries of src/ and their '
           'includes (A &#8594; B: A includes B)</text>',
           f'<text x="{margin}" y="{margin + 18}" fill="#555">blue: the player, written against platform.h; '
           'green: the machine side; sand: the programs.</text>',
           f'<text x="{margin}" y="{margin + 34}" fill="#555">Each box stands above all it includes; an arrow '
           'that a longer way down implies is left out (the script lists every arrow).</text>']
    for v in sorted(nodes):
        x1, y1 = pos[v]
        for w in sorted(edges.get(v, ())):
            x2, y2 = pos[w]
            sx, sy = x1 + width_of[v] / 2, y1 + box_h
            ex, ey = x2 + width_of[w] / 2, y2
            if y2 <= y1:  # an arrow that does not go down: drawn red
                out.append(f'<path d="M{sx:.0f},{y1:.0f} C{sx:.0f},{y1 - 40:.0f} {ex:.0f},{ey + box_h + 40:.0f} '
                           f'{ex:.0f},{ey + box_h:.0f}" stroke="#c00" fill="none" marker-end="url(#a)"/>')
                continue
            out.append(f'<line x1="{sx:.0f}" y1="{sy:.0f}" x2="{ex:.0f}" y2="{ey:.0f}" stroke="#888" '
                       f'stroke-opacity="0.55" marker-end="url(#a)"/>')
    for v in sorted(nodes):
        x, y = pos[v]
        out.append(f'<rect x="{x:.0f}" y="{y:.0f}" width="{width_of[v]}" height="{box_h}" rx="5" '
                   f'fill="{colour(v)}" stroke="#444"/>')
        out.append(f'<text x="{x + width_of[v] / 2:.0f}" y="{y + 28:.0f}" text-anchor="middle" '
                   f'font-weight="bold">{v}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "docs", "include_graph.svg")
    edges, lines = read_graph()
    nodes = set(lines)
    total = sum(lines.values())
    for v in sorted(nodes):
        print(f"{v} ({lines[v]} lines, {100 * lines[v] / total:.0f} %) -> "
              f"{' '.join(sorted(edges.get(v, ()))) or '(nothing)'}")
    found = circles(nodes, edges)
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(svg(nodes, reduced(nodes, edges), lines, floors(nodes, edges)))
    for group in found:
        print("circle: " + " <-> ".join(group), file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
