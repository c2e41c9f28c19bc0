"""Sums two /proc/<pid>/smaps copies per mapped file (and heap, stacks, anonymous memory) and
prints them side by side in KiB, largest difference first. Used by tools/bench/startup/smaps."""
import collections
import os
import sys


def group(path, hook):
    sizes = collections.Counter()
    name = None
    with open(path) as smaps:
        for line in smaps:
            fields = line.split()
            if '-' in fields[0] and not fields[0].endswith(':'):
                name = fields[5] if len(fields) > 5 else '[anonymous]'
                if name.startswith('/'):
                    name = os.path.basename(name)
                    # The program's own file is named by the program: the bare window's and the
                    # program's executables are one row.
                    if name in ('orvane-assistant', 'orvane-bench-bare-window'):
                        name = '(the executable)'
                if hook and name == os.path.basename(hook):
                    name = None
            elif fields[0] == 'Rss:' and name:
                sizes[name] += int(fields[1])
    return sizes


bare, app = group(sys.argv[1], sys.argv[3]), group(sys.argv[2], sys.argv[3])
rows = sorted(set(bare) | set(app), key=lambda n: (-(app[n] - bare[n]), n))
print(f"{'mapping':40} {'bare KiB':>9} {'app KiB':>9} {'diff':>7}")
for name in rows:
    if bare[name] or app[name]:
        print(f"{name[:40]:40} {bare[name]:9} {app[name]:9} {app[name] - bare[name]:7}")
print(f"{'total':40} {sum(bare.values()):9} {sum(app.values()):9} {sum(app.values()) - sum(bare.values()):7}")
