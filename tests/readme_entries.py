#!/usr/bin/python3
"""Every CTest entry of a build has its row in tests/README.md's tables of
entries, so that a new entry without one fails here: the list comes from
`ctest -N` in the build, the rows from the README's "Every entry" section,
from its tables for the Windows build (headed "The Windows build") or from
the others.

Usage: readme_entries.py CTEST BUILD_DIR README linux|windows
"""
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True   # the checkout may be read-only
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402

ctest, build, readme, platform = sys.argv[1:5]
checks = harness.Checks()

listed = subprocess.run([ctest, "-N"], cwd=build, capture_output=True, text=True)
entries = re.findall(r"^\s*Test\s+#\d+: (\S+)$", listed.stdout, re.M)
checks.check(f"ctest -N lists this build's entries ({len(entries)})", listed.returncode == 0 and bool(entries))

with open(readme) as text:
    section = text.read().partition("\n## Every entry\n")[2].split("\n## ", 1)[0]
# A row begins with the entry's name in backquotes, in the first column.
rows = []
for table in re.split(r"^### ", section, flags=re.M)[1:]:
    if table.startswith("The Windows build") == (platform == "windows"):
        rows += re.findall(r"^\| `([^`]+)` \|", table, re.M)
checks.check(f"the README's tables of the {platform} build's entries have rows ({len(rows)})", bool(rows))
twice = sorted({name for name in rows if rows.count(name) > 1})
checks.check(f"no entry has two rows: {', '.join(twice) or 'none'}", not twice)
for name in entries:
    checks.check(f"{name} has a row in tests/README.md", name in rows)

sys.exit(checks.finish())
