#!/usr/bin/env python3
"""Print an SVG on a square canvas, the drawing centred, for the icon theme.

Usage: square_svg.py picture.svg
The root's width, height and viewBox grow to a square around the picture.
Links are also written as xlink:href, which older SVG renderers of desktop
icon themes still need.
"""
import re
import sys

ROOT = re.compile(r"<svg\b[^>]*>", re.S)


def squared(root: str) -> str:
    box = re.search(r'viewBox="([^"]+)"', root)
    x, y, w, h = (float(v) for v in box.group(1).replace(",", " ").split())
    side = max(w, h)
    x -= (side - w) / 2
    y -= (side - h) / 2
    root = root.replace(box.group(0), f'viewBox="{x:g} {y:g} {side:g} {side:g}"')
    root = re.sub(r'\bwidth="[^"]+"', f'width="{side:g}"', root, count=1)
    return re.sub(r'\bheight="[^"]+"', f'height="{side:g}"', root, count=1)


if __name__ == "__main__":
    text = open(sys.argv[1], encoding="utf-8").read()
    text = ROOT.sub(lambda m: squared(m.group(0)), text, count=1)
    text = re.sub(r'(\s)href="#', r'\1xlink:href="#', text)
    sys.stdout.write(text)
