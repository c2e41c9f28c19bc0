#!/bin/sh
# The symbols that the network module takes from the program: the module's undefined symbols
# that the program's own libraries define, as a dynamic list for the program's link.
#   network_module_imports.sh LIST MODULE LIBRARY...   writes LIST
#   network_module_imports.sh --check LIST PROGRAM      fails unless PROGRAM exports them all
set -eu
if [ "$1" = "--check" ]; then
  list=$2 program=$3
  nm -D --defined-only "$program" | awk '{print $NF}' | sort -u >"$list.exported"
  missing=$(sed -n 's/^  "\(.*\)";$/\1/p' "$list" | sort -u | comm -23 - "$list.exported")
  rm -f "$list.exported"
  if [ -n "$missing" ]; then
    echo "The program does not export what the network module takes from it:" >&2
    echo "$missing" >&2
    exit 1
  fi
  exit 0
fi
list=$1 module=$2
shift 2
nm -D --undefined-only "$module" | awk '{print $NF}' | sed 's/@.*//' | sort -u >"$list.needed"
nm --defined-only --extern-only "$@" 2>/dev/null | awk 'NF == 3 {print $3}' | sort -u >"$list.defined"
{
  echo "{"
  comm -12 "$list.needed" "$list.defined" | sed 's/.*/  "&";/'
  echo "};"
} >"$list.new"
rm -f "$list.needed" "$list.defined"
# Rewritten only when it changes, so that the program is linked again only then.
if cmp -s "$list.new" "$list"; then rm -f "$list.new"; else mv "$list.new" "$list"; fi
