"""Writes the list of the program's own functions that ran in one or more callgrind runs (start to
the quit at the first paint), as the build's linker script wants them: one symbol name a line,
every name of a function that has several (a constructor's complete and base names), sorted.
Used by tools/bench/startup/order; prints a short summary on standard error.

Usage: first_paint_functions.py EXECUTABLE OLD_LIST CALLGRIND_OUT...
"""
import collections
import os
import re
import subprocess
import sys

HEADER = """\
# The program's own functions that run from its start to its first paint (and its quit there),
# one symbol name a line. The build puts them side by side at the start of the program's code
# (cmake/first_paint_order.cmake), so that the first paint maps a few pages of code instead of
# pages all over it. Written by tools/bench/startup/order; regenerate it after changes to what
# runs before the first paint. A name that no longer exists is ignored and a function missing
# here is placed as usual: a stale list costs memory at start, never correctness.
"""


def text_symbols(executable):
    """Address -> names, and name -> (address, size), of the executable's functions."""
    names = collections.defaultdict(set)
    sizes = {}
    out = subprocess.run(['nm', '--defined-only', '-S', executable], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in 'tTwWiI':
            address, size = int(fields[0], 16), int(fields[1], 16)
            names[address].add(fields[3])
            sizes[fields[3]] = (address, size)
    return names, sizes


def ran(callgrind_out):
    """The names of every function that ran, in any object. Callgrind does not always say which
    object a function's costs belong to (it may give "???"), so the names are matched against the
    executable's own symbols instead; a name that also exists in a library costs a few bytes at
    most."""
    functions = set()
    with open(callgrind_out, errors='replace') as out:
        for line in out:
            if line.startswith('fn='):
                # "'2" and the like mark a recursion depth, not another function.
                functions.add(re.sub(r"'\d+$", '', line[3:].strip()))
    return functions


def main():
    executable, old_list, outs = sys.argv[1], sys.argv[2], sys.argv[3:]
    names, sizes = text_symbols(executable)
    found = set()
    for out in outs:
        functions = ran(out) & sizes.keys()
        # A run that never reached the window says nothing about what the first paint needs.
        if 'main' not in functions or not any(name.startswith('_ZN8HomePage') for name in functions):
            sys.exit(f'{out}: the program did not get as far as its home page; the list is left as it was')
        found |= functions
    listed = set()
    total = 0
    for function in found:
        address, size = sizes[function]
        total += size
        listed |= names[address]
    old = set()
    if os.path.exists(old_list):
        with open(old_list) as previous:
            old = {line.strip() for line in previous if line.strip() and not line.startswith('#')}
    sys.stdout.write(HEADER)
    for name in sorted(listed):
        # A linker script pattern: names with wildcard characters or spaces cannot be given.
        if re.fullmatch(r'[A-Za-z0-9_.$]+', name):
            sys.stdout.write(name + '\n')
    print(f'{len(found)} functions of the program ran before the quit, {total // 1024} KiB of code; '
          f'{len(listed - old)} names added to the list, {len(old - listed)} dropped', file=sys.stderr)


if __name__ == '__main__':
    main()
