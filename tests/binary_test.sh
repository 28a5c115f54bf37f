#!/usr/bin/env bash
# The Linux tool needs only the C library: no C++ library or compiler library loaded or
# copied inside, and no static initialiser runs before main. For a cross build's tool too.
#   binary_test.sh TOOL
set -euo pipefail
tool=$1
# Some targets (ARM) also name the C library's program interpreter, ld-linux-*.so.N.
needed=$(readelf -d "$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux-[a-z0-9_-]*\.so\.[0-9]*$' || true)
if [ "$needed" != libc.so.6 ]; then
  echo "the tool needs more than the C library: $(tr '\n' ' ' <<<"$needed")"
  exit 1
fi
symbols=$(nm -C "$tool")
# __cxa_finalize is the C library's own, called by every program's start-up files.
if grep -E ' (std::|__cxa_|__gxx_|operator new|operator delete)' <<<"$symbols" | grep -v ' __cxa_finalize@'; then
  echo "the tool carries or calls parts of the C++ library (above)"
  exit 1
fi
if grep -E '_GLOBAL__sub_I|static initialization' <<<"$symbols"; then
  echo "the tool has static initialisers (above)"
  exit 1
fi
echo "the tool needs only libc.so.6 and has no static initialiser"
