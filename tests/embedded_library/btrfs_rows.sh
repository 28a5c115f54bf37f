# The Linux rows with TMPDIR on btrfs, sourced by tests/embedded_library_test.sh after the
# fault table, whose fault_case they use, as root. btrfs gives each subvolume a device number
# of its own, which stat shows, while the process's maps show the file system's: the check
# after the load must tell the file written from any other all the same, and the load by path,
# which has no such check, must work there too. A file system of 16 MB on a loop device, in
# its top folder and in a subvolume.

btrfs=$work/btrfs
mkdir -p "$btrfs/mnt"
truncate -s 16M "$btrfs/image"
mkfs.btrfs -q -M "$btrfs/image" >/dev/null 2>&1 || { echo "mkfs.btrfs cannot make a file system"; exit 1; }
mount -o loop "$btrfs/image" "$btrfs/mnt" || { echo "cannot mount a btrfs image on a loop device"; exit 1; }
trap 'umount "$btrfs/mnt"; rm -rf "$work"' EXIT
btrfs -q subvolume create "$btrfs/mnt/sub"
cp "$work/bin/test_dll.dll" "$btrfs/mnt/sub/lookalike.so"
for place in mnt mnt/sub; do
  mkdir "$btrfs/$place/tmp"
  for mode in folder bypath; do
    TEMP=$btrfs/$place/tmp mode_case $mode load
    expect_ok "load with TMPDIR on btrfs ($place, $mode)"
    path_is "load with TMPDIR on btrfs ($place, $mode)" "$btrfs/$place/tmp/$in_temp"
    [ -z "$(ls -A "$btrfs/$place/tmp")" ] || { echo "btrfs ($place, $mode) left: $(ls -A "$btrfs/$place/tmp")"; exit 1; }
  done
done
# dlopen handing back another library of the same file system: refused, and freed.
TEMP=$btrfs/mnt/sub/tmp TARNWICK_FAULT_OTHER=$btrfs/mnt/sub/lookalike.so fault_case folder none 0 0
grep -q '^refused: 0: .*: the library dlopen gave is another file' <<<"$out" ||
  { echo "dlopen gives another library of the btrfs: $out"; exit 1; }
[ -z "$(ls -A "$btrfs/mnt/sub/tmp")" ] || { echo "the refused load left: $(ls -A "$btrfs/mnt/sub/tmp")"; exit 1; }
umount "$btrfs/mnt"
trap 'rm -rf "$work"' EXIT
echo "with TMPDIR on btrfs (its top folder and a subvolume) the folder's and the path's loads work, and another library of it is refused"
