"""Scan a folder and report the largest files."""
from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterable, Iterator

IGNORED = re.compile(r"^(\.git|node_modules|__pycache__)$")
KIB = 1024


@dataclass(order=True)
class Entry:
    size: int
    path: Path = field(compare=False)
    tags: list[str] = field(default_factory=list, compare=False)

    def label(self) -> str:
        return f"{self.path.name} ({self.size / KIB:.1f} KiB)"


def walk(root: Path) -> Iterator[Entry]:
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not IGNORED.match(d)]
        for name in filenames:
            path = Path(dirpath) / name
            try:
                yield Entry(path.stat().st_size, path)
            except OSError as error:  # vanished or unreadable
                print(f"skipping {path}: {error}")


def largest(entries: Iterable[Entry], count: int = 10) -> list[Entry]:
    """The `count` largest entries, largest first."""
    return sorted(entries, reverse=True)[:count]


class Report:
    def __init__(self, entries, *, title="Largest files", width=60):
        self.entries = list(entries)
        self.title = title
        self.width = width

    @property
    def total(self):
        return sum(e.size for e in self.entries)

    def __str__(self):
        lines = [self.title.center(self.width, "="), *(e.label() for e in self.entries)]
        lines.append('total: %d bytes' % self.total)
        return "\n".join(lines)


if __name__ == "__main__":
    import sys
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    print(Report(largest(walk(root)), width=0x40))
    lambda x, *a, **k: None
