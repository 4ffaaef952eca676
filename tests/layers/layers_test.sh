#!/bin/bash
# The engine's layers hold: the source tree passes the include check, and
# both the include check and the build's link check refuse a layer that
# uses one it may not (each refusal's exit status and message checked).
# Usage: layers_test.sh SOURCE_DIR
set -u
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checks=0 failures=0
expect() {  # expect DESCRIPTION CONDITION...
  local what="$1"
  shift
  checks=$((checks + 1))
  if ! "$@"; then
    echo "FAIL: $what (rc=$rc)"
    echo "  output: ${out:0:400}"
    failures=$((failures + 1))
  fi
}
contains() { [[ "$1" == *"$2"* ]]; }
run() { out=$("$@" 2>&1); rc=$?; }

run python3 "$src/cmake/check-layers.py" "$src"
expect "the source tree: no fault" test "$rc" -eq 0
expect "the source tree: says so" contains "$out" "check-layers: 0 faults"

# A copy of the engine with one use the table does not allow, then a file
# outside every layer's folder, then a table that cannot be read.
mkdir -p "$work/tree"
cp -r "$src/engine" "$work/tree/engine"
echo '#include "engine/rewrite/templates.h"' >>"$work/tree/engine/proof/rewrite_proof.cpp"
run python3 "$src/cmake/check-layers.py" "$work/tree"
expect "proof including rewrite: exit 1" test "$rc" -eq 1
expect "proof including rewrite: named" contains "$out" "engine/proof/rewrite_proof.cpp:"
expect "proof including rewrite: why" contains "$out" "layer proof may not use layer rewrite"
cp "$src/engine/proof/rewrite_proof.cpp" "$work/tree/engine/proof/rewrite_proof.cpp"
echo '#include "engine/report/change_record.h"' >"$work/tree/engine/operations/stray.h"
echo 'int x;' >"$work/tree/engine/stray.cpp"
run python3 "$src/cmake/check-layers.py" "$work/tree"
expect "operations including report: refused" contains "$out" "layer operations may not use layer report"
expect "a file outside the layers: refused" contains "$out" "engine/stray.cpp: not in the folder of a layer"
expect "two faults: exit 1" test "$rc" -eq 1
cp "$src/engine/proof/rewrite_proof.cpp" "$work/tree/engine/proof/rewrite_proof.cpp"
rm "$work/tree/engine/operations/stray.h" "$work/tree/engine/stray.cpp"
echo '#include "i18n/catalogue.h"' >>"$work/tree/engine/backup/run_journal.cpp"
run python3 "$src/cmake/check-layers.py" "$work/tree"
expect "the engine including the catalogue: exit 1" test "$rc" -eq 1
expect "the engine including the catalogue: named" contains "$out" "engine/backup/run_journal.cpp:"
expect "the engine including the catalogue: why" contains "$out" "the engine makes no text"
echo "rewrite: chain nowhere" >>"$work/tree/engine/layers.txt"
run python3 "$src/cmake/check-layers.py" "$work/tree"
expect "a table naming an unknown layer: exit 2" test "$rc" -eq 2
expect "a table naming an unknown layer: says so" contains "$out" "unknown layers ['nowhere']"

# The build's check of the links, as each layer's library is made.
run cmake -DLAYER=proof -DUSES="work;rewrite" -P "$src/tests/layers/layer_link.cmake"
expect "proof linking rewrite: the build fails" test "$rc" -ne 0
expect "proof linking rewrite: why" contains "$out" "engine layer proof may not use engine layer rewrite"
run cmake -DLAYER=proof -DUSES="chain;work" -P "$src/tests/layers/layer_link.cmake"
expect "proof linking the chain (its table of spellings) and work: passes" test "$rc" -eq 0
run cmake -DLAYER=backup -DUSES="operations" -P "$src/tests/layers/layer_link.cmake"
expect "backup linking operations: the build fails" test "$rc" -ne 0
expect "backup linking operations: why" contains "$out" "engine layer backup may not use engine layer operations"
run cmake -DLAYER=report -DUSES="operations;proof;work" -P "$src/tests/layers/layer_link.cmake"
expect "report linking what it may: passes" test "$rc" -eq 0
run cmake -DLAYER=nowhere -DUSES="" -P "$src/tests/layers/layer_link.cmake"
expect "a layer not in the table: the build fails" test "$rc" -ne 0

echo "layers: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
