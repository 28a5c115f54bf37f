#!/usr/bin/env bash
# The Lazarus package of the EmbeddedLibrary unit (pascal/tarnwick_embeddedlibrary.lpk) as a
# user meets it: installed with the tool, read-only, and used by a normal user (nobody, when
# this runs as root, since root may write anywhere). lazbuild builds the package into the
# user's own Lazarus folder, registers it with --add-package-link, and builds the example's
# Lazarus project, which requires the package, with the tool on PATH: its program answers
# 42, nothing is written beside the installed unit, and a library changed right after a
# build is the next program's; the dump that the project runs first (the example's
# Makefile) stops on an empty library and on one the tool refuses, keeping the last good
# include. The package's version is the project's. lazbuild says what the README's
# Troubleshooting quotes, and keeps what its Uninstall names.
#   lazarus_package_test.sh BUILD-FOLDER SOURCE-FOLDER
set -euo pipefail
build=$1
repo=$(cd "$2" && pwd)
package=tarnwick_embeddedlibrary.lpk

version=$(sed -n 's/^project(tarnwick VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
package_version=$(grep -o '<Version Major="[0-9]*" Minor="[0-9]*" Release="[0-9]*"/>' "$repo/pascal/$package" |
  sed 's/[^0-9]*"\([0-9]*\)"[^0-9]*"\([0-9]*\)"[^0-9]*"\([0-9]*\)".*/\1.\2.\3/')
[ "$package_version" = "$version" ] || { echo "the package's version is \"$package_version\", the project's $version"; exit 1; }

if ! command -v lazbuild >/dev/null; then
  echo "lazbuild is not installed (Debian: lcl-utils, lcl-units-2.2, lcl-nogui-2.2): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT  # the read-only copies too
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(runuser -u nobody --)
  chmod 0755 "$work"
  "${as_user[@]}" test -x "$work" || { echo "nobody cannot reach $work: set TMPDIR to a folder others may enter"; exit 1; }
fi
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pascal=$work/prefix/share/tarnwick/pascal
chmod -R a-w "$work/prefix"
mkdir "$work/user" "$work/bin"
cp "$build/tarnwick" "$work/bin/"
cp -r "$repo/examples/embedded_library" "$work/user/project"
[ ${#as_user[@]} = 0 ] || chown -R nobody "$work/user"
lazarus() { # lazarus ARGUMENTS...: lazbuild as the user, with the user's own configuration
  "${as_user[@]}" env HOME="$work/user" PATH="$work/bin:$PATH" lazbuild --pcp="$work/user/lazarus" "$@" \
    > "$work/log" 2>&1 || { cat "$work/log"; echo "lazbuild $* failed"; exit 1; }
}

lazarus "$pascal/$package"
ls "$work"/user/lazarus/lib/tarnwick_embeddedlibrary/lib/*/embeddedlibrary.ppu >/dev/null ||
  { echo "the package was not built into the user's folder"; exit 1; }
# What lazbuild says on the way, which the README's Troubleshooting quotes (up to its ellipsis).
said=$(grep -F 'unable to create package output directory' "$repo/README.md" | sed 's/^| `\([^`…]*\).*/\1/')
[ -n "$said" ] || { echo "the README's Troubleshooting has no row for the read-only package"; exit 1; }
grep -qF -- "$said" "$work/log" || { cat "$work/log"; echo "lazbuild does not say \"$said\""; exit 1; }
rm -rf "$work/user/lazarus"
lazarus --add-package-link "$pascal/$package"
(cd "$work/user/project" && lazarus load_test_dll.lpi)
[ "$("$work/user/project/load_test_dll")" = 'Answer: 42' ] || { echo "the Lazarus project's program does not answer 42"; exit 1; }
# What the README's Uninstall says Lazarus keeps: the link and the build, in the user's folder.
grep -qF -- "$pascal/$package" "$work/user/lazarus/packagefiles.xml" || { echo "packagefiles.xml holds no link to the package"; exit 1; }
[ -d "$work/user/lazarus/lib/tarnwick_embeddedlibrary" ] || { echo "the package's build is not in the user's lib folder"; exit 1; }
grep -qF '`~/.lazarus/packagefiles.xml`' "$repo/README.md" && grep -qF '`~/.lazarus/lib/`' "$repo/README.md" ||
  { echo "the README's Uninstall does not name what Lazarus keeps"; exit 1; }
diff -r "$pascal" "$repo/pascal" || { echo "lazbuild wrote beside the installed unit"; exit 1; }
# The library changed right after a build: the next build's program carries the new one.
project=$work/user/project
"${as_user[@]}" sed -i 's/Result := 42/Result := 43/' "$project/test_dll.pas"
(cd "$project" && lazarus load_test_dll.lpi)
# (the program answers, then fails its own check for 42)
answer=$("$project/load_test_dll" || true)
grep -qx 'Answer: 43' <<<"$answer" || { echo "the project's program kept the old library"; exit 1; }
# The Makefile's dump, which the project runs first: an empty library and one the tool
# refuses stop it and leave the last good include, with no partial one.
cp "$project/dumpdata.inc" "$work/good.inc"
"${as_user[@]}" touch "$project/empty.so"
"${as_user[@]}" truncate -s 2G "$project/huge.so"
for library in empty.so huge.so; do
  if "${as_user[@]}" make -s -C "$project" dumpdata.inc LIBRARY=$library TARNWICK="$work/bin/tarnwick" > "$work/log" 2>&1; then
    echo "the example's dump took $library"; exit 1
  fi
  [ "$library" = huge.so ] || grep -qF 'tarnwick: empty.so is empty' "$work/log" || { cat "$work/log"; exit 1; }
  cmp "$project/dumpdata.inc" "$work/good.inc" || { echo "the failed dump of $library changed the include"; exit 1; }
  [ ! -e "$project/dumpdata.inc.partial" ] || { echo "the failed dump of $library left a partial include"; exit 1; }
done
echo "lazbuild builds the read-only package into the user's folder, and the project that requires it answers 42"
