# Run by the project's Execute-before command, in the project's folder, before every build:
# dumps each payload into its unit's include. The tool writes a temporary file, which
# replaces the include only when the bytes differ, so that an unchanged include keeps its
# time stamp and fpc does not compile its unit again; a failed dump leaves the last good
# include and stops the build. An empty payload stops the build too, naming it, since its
# include would declare array[1..0]. fpc records each include's time stamp, to the second
# (to two seconds on Windows), and compiles again only when it differs: a new include that
# would have the old one's stamp waits for the next two-second step and takes that time.
set -u
dump() { # dump PAYLOAD INCLUDE
  if [ ! -s "$1" ]; then
    echo "tarnwick: $1 is empty; its include would declare array[1..0], which Pascal compilers reject. Give the file content to build."
    exit 1
  fi
  tarnwick "$1" "$2.partial" || { rm -f "$2.partial"; exit 1; }
  if cmp -s "$2.partial" "$2"; then rm "$2.partial"; return; fi
  if [ -e "$2" ]; then
    while touch "$2.partial" && [ $(($(date -r "$2.partial" +%s) / 2)) = $(($(date -r "$2" +%s) / 2)) ]; do
      sleep 1  # so that fpc, which compares the time stamps in whole seconds, sees a new one
    done
  fi
  mv "$2.partial" "$2"
}
dump payload.txt payloaddata.inc
dump notes.txt notesdata.inc
