#!/usr/bin/env bash
# Runs the README's pandas recipe, as the README gives it, over an audit of a small
# tree with a name that is not valid UTF-8: it must run, count each code, and key the
# diagnostics of that file on its file_bytes.
set -uo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 WAVPEEK_CLI README" >&2
    exit 2
fi
cli=$1
readme=$2
python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import pandas' 2>/dev/null; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    echo "pandas: no python3 with pandas; install python3-pandas" >&2
    exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

# The recipe: the python block of the README that begins with "# pandas:".
awk '/^```python$/ { inside = 1; block = ""; next }
     /^```$/ && inside { if (block ~ /^# pandas:/) { printf "%s", block; found = 1 } inside = 0; next }
     inside { block = block $0 "\n" }
     END { exit !found }' "$readme" >recipe.py || {
    echo "pandas: no python block beginning with '# pandas:' in $readme" >&2
    exit 1
}

mkdir tree
odd=$(printf 'tree/b\377.wav')
"$python" - "$odd" <<'PYTHON' || exit 1
import sys, wave
def write(name, extra=b""):
    with open(name, "wb") as f:  # the name's bytes as given, valid UTF-8 or not
        with wave.open(f, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(b"\0\0" * 100)
        f.write(extra)
write("tree/a.wav")
write(sys.argv[1], b"\0")  # a trailing byte: an error
write("tree/c.wav", b"\0")
PYTHON
"$cli" check --json tree >audit.jsonl
status=$?
if [ $status -ne 1 ]; then
    echo "pandas: check exited $status, not 1" >&2
    exit 1
fi

"$python" - "$(printf '%s' "$odd" | od -An -tx1 | tr -d ' \n')" <<'PYTHON'
import sys
namespace = {}
exec(open("recipe.py").read(), namespace)
diagnostics = namespace["diagnostics"]
counts = diagnostics.groupby("code").size()
assert counts["trailing-bytes"] == 2, counts
odd = sys.argv[1]
assert odd in diagnostics.index, list(diagnostics.index)
assert set(diagnostics.loc[[odd], "code"]) >= {"trailing-bytes"}, diagnostics.loc[[odd]]
assert "tree/c.wav" in diagnostics.index, list(diagnostics.index)
assert "tree/a.wav" not in diagnostics.index, list(diagnostics.index)
PYTHON
