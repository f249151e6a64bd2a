#!/usr/bin/env bash
# Fails, naming the files, when a C++ file of the tree differs from what .clang-format
# makes of it. `clang-format -i FILE...` mends them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
bad=()
for f in "${files[@]}"; do
    clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -ne 0 ]; then
    echo "wavpeek: these files differ from .clang-format (clang-format -i mends them):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "wavpeek: ${#files[@]} C++ files match .clang-format"
