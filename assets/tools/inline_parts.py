#!/usr/bin/env python3
"""Print an SVG with its shared parts pulled in.

A picture's source may name shared drawings (the peg faces, Kobbo's poses,
the lettered plates) with a processing instruction of its own:

    <?include parts/kobbo.svg?>

The instruction is replaced by the <defs> of that file, so the picture can
<use href="#kobbo-seated"/> what the part defines.  Parts may include parts.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r"<\?include\s+([^?\s]+)\s*\?>")
DEFS = re.compile(r"<defs\b[^>]*>(.*)</defs>", re.S)


def expand(path: pathlib.Path, seen: frozenset) -> str:
    if path in seen:
        sys.exit(f"inline_parts: {path} includes itself")
    text = path.read_text(encoding="utf-8")

    def pull(match: re.Match) -> str:
        part = (path.parent / match.group(1)).resolve()
        body = expand(part, seen | {path})
        defs = DEFS.search(body)
        if not defs:
            sys.exit(f"inline_parts: {part} has no <defs>")
        return "<defs>" + defs.group(1) + "</defs>"

    return INCLUDE.sub(pull, text)


if __name__ == "__main__":
    source = pathlib.Path(sys.argv[1]).resolve()
    sys.stdout.write(expand(source, frozenset()))
