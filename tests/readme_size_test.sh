#!/usr/bin/env bash
# The README stays a five-minute read: at most 14.5 KB. Read as 14.5 KiB that is 14,848
# bytes, read as 14.5 kB 14,500: the bound is the smaller, so that it holds either way.
#   readme_size_test.sh SOURCE-FOLDER
set -euo pipefail
limit=14500
size=$(wc -c < "$1/README.md")
[ "$size" -le "$limit" ] || { echo "README.md has $size bytes, more than $limit: move detail that users look up into doc/"; exit 1; }
echo "README.md has $size bytes, at most $limit"
