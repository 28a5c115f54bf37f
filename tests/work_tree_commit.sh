#!/usr/bin/env bash
# Makes the source tree as it is, uncommitted changes and untracked files included (what
# `git add -A` would take: ignored files, such as the build folders and dist/, left out),
# the one commit of a new repository, so that the tests of what builds from a commit (a
# clone, git archive, scripts/release.sh) test the change at hand rather than the last
# commit. The commit is dated like the last one, so its time stamps are a release's of it.
#   work_tree_commit.sh SOURCE-FOLDER NEW-REPOSITORY
set -euo pipefail
source=$(cd "$1" && pwd)
new=$2
# No configuration of this machine's may change the bytes on their way in.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
mkdir -p "$new"
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    # A tracked file deleted in the work tree is left out, as the commit would leave it.
    if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
  done | tar -c --null --no-recursion -T -) | tar -x -C "$new"
date=@$(git -C "$source" log -1 --format=%ct)
git_=(git -C "$new" -c user.name=tarnwick -c user.email=tarnwick@invalid -c init.defaultBranch=main -c core.autocrlf=false)
"${git_[@]}" init -q
"${git_[@]}" add -A
GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date "${git_[@]}" commit -qm 'the work tree'
changes=$(git -C "$source" status --porcelain | wc -l)
echo "== the work tree as it is: the commit $(git -C "$source" rev-parse --short HEAD) and $changes uncommitted or untracked paths"
