#!/usr/bin/env bash
# The main road on Windows: vynhost.exe, under Wine, runs scripts of calls
# with Windows paths (drive letter, backslashes) against the module DLLs and
# git2.dll, and the git command line on the build machine checks what they
# did. Wine shows the build machine's "/" as drive Z:. The remote functions
# reach a smart-HTTP server on 127.0.0.1 that this script starts on the build
# machine (GIT_HTTP_SERVER, the Linux build's tests/git_http_server) and
# stops at its end.
#
#   main_road.sh BUILD_DIR WINE GIT_HTTP_SERVER
#
# A road is a function road_NAME listed in ROADS at the end. It prepares
# repositories with git under $scratch, runs its calls with
#   calls NAME [PRESET] <<'CALLS' ... CALLS  (one vynhost script, one process)
# compares what vynhost.exe printed with
#   expect NAME <<EXPECTED ... EXPECTED
# and checks the outcome with
#   check "what is checked" COMMAND...
# Paths in the calls go in single quotes, which take backslashes literally;
# $(win PATH) gives the Windows form of a path under $scratch. A result
# that a call leaves as it was shows as $unwritten where the calls run with
# that preset.
set -uo pipefail

build=$(cd "$1" && pwd -P)
wine=$2
http_server=${3:-}
scratch=$(mktemp -d /tmp/vyn-road-XXXXXX)
trap 'stop_http_server; stop_holder; chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

git_identity=(-c user.name=Road -c user.email=road@example.invalid)
unwritten=-4242.5

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# The Windows form of a build-machine path: Z: and backslashes.
win() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

# Runs the calls on standard input through vynhost.exe, with the DLLs'
# folder and git2.dll's folder in Windows form, from FOLDER ($scratch when
# not given) as the current directory. Every result holds PRESET (0 when
# not given) before its call. The output lands in $scratch/NAME.out.
calls() {
  local name=$1 preset=${2:-0} folder=${3:-$scratch}
  cat >"$scratch/$name.calls"
  (cd "$folder" && "$wine" "$build/host/vynhost.exe" --preset "$preset" \
    --modules "$(win "$build/vyn-modules")" --system-path "$(win "$build/vyn-git2")" \
    "$(win "$scratch/$name.calls")" >"$scratch/$name.out" 2>"$scratch/$name.err")
  local status=$?
  check "$name: vynhost.exe ran every call (exit status $status; $(tr '\n' ' ' <"$scratch/$name.err"))" \
    test "$status" -eq 0
}

# Compares vynhost.exe's output (Windows line ends taken off) with standard
# input.
expect() {
  local name=$1
  cat >"$scratch/$name.expected"
  tr -d '\r' <"$scratch/$name.out" >"$scratch/$name.actual"
  if ! diff -u "$scratch/$name.expected" "$scratch/$name.actual" >"$scratch/$name.diff"; then
    cat "$scratch/$name.diff" >&2
  fi
  check "$name: vynhost.exe printed what was expected" test ! -s "$scratch/$name.diff"
}

make_repository() {
  git init -q -b main "$@"
  local directory=${*: -1}
  if [ "${1:-}" != --bare ]; then
    echo "first" >"$directory/file.txt"
    git -C "$directory" add file.txt
    git -C "$directory" "${git_identity[@]}" commit -q -m "first"
  fi
}

# Writes TEXT to FILE (under a repository) and commits it with git.
commit_file() {
  local repository=$1 file=$2 text=$3 message=$4
  mkdir -p "$(dirname "$repository/$file")"
  printf '%s\n' "$text" >"$repository/$file"
  git -C "$repository" add "$file"
  git -C "$repository" "${git_identity[@]}" commit -q -m "$message"
}

# What git sees of a repository: its status, every untracked file listed.
status_of() { git -C "$1" status --porcelain --untracked-files=all; }
# The commit a revision names.
id_of() { git -C "$1" rev-parse -q --verify "$2^{commit}"; }
# The subject of a commit, its author and its parents (ids).
commit_of() { git -C "$1" log -1 --format='%s|%an <%ae>|%P' "$2"; }
# TEXT as lines: each argument one line.
lines() { printf '%s\n' "$@"; }

gone() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
# Whether git finds every object of a repository and its HEAD.
is_sound() { git -C "$1" fsck --no-progress >/dev/null 2>&1 && git -C "$1" rev-parse -q --verify HEAD >/dev/null; }
# Every path under a folder with its mode, in a fixed order.
tree_of() { (cd "$1" && find . -printf '%M %p\n' | LC_ALL=C sort); }
has_read_only_files() { [ -n "$(find "$1" -type f ! -perm -u+w -print -quit)" ]; }

# The status notes of the list functions for what `git status --porcelain`
# prints of a repository, one note per change, in path order as libgit2
# walks them (git lists untracked files last). Only the changes the roads
# make: one letter per file.
status_notes_of() {
  status_of "$1" | awk '
    function kind(letter) { return letter == "M" ? "Modified" : letter == "D" ? "Deleted" : "New" }
    {
      path = substr($0, 4)
      if (substr($0, 1, 2) == "??") note = "Staged: False. Status: New."
      else if (substr($0, 1, 1) != " ") note = "Staged: True. Status: " kind(substr($0, 1, 1)) "."
      else note = "Staged: False. Status: " kind(substr($0, 2, 1)) "."
      print path "\t" "note: Entry: " path ". " note
    }' | LC_ALL=C sort -t "$(printf '\t')" -k1,1 | cut -f2
}

# The diff content of the list functions, their JSON-like fragments, for
# the patch of one file that git prints on standard input: the file header,
# then each hunk header with its lines (context lines without their blank,
# additions and deletions with their sign).
fragments_of() {
  awk '
    function fragment(type, value) {
      printf "%s{\"type\":\"%s\", \"value\":\"%s\"}", (count++ ? "," : ""), type, value
    }
    /^diff --git / { header = $0 "\n"; in_header = 1; next }
    in_header && !/^@@/ { header = header $0 "\n"; next }
    /^@@/ {
      if (in_header) fragment("file_header", header)
      in_header = 0
      fragment("hunk_header", $0 "\n")
      next
    }
    /^[-+]/ { fragment(substr($0, 1, 1) == "+" ? "addition" : "deletion", $0 "\n"); next }
    /^ / { fragment("context", substr($0, 2) "\n") }'
}

# Whether FILE holds the fragments of the patch git prints with ARGS.
holds_patch_of() {
  local file=$1 repository=$2
  shift 2
  [ -f "$file" ] && cmp -s "$file" <(git -C "$repository" diff --no-color --no-ext-diff --abbrev=7 "$@" | fragments_of)
}

# The smart-HTTP server: git http-backend behind nginx on 127.0.0.1, serving
# the bare repositories under ROOT to the user "road". The server reads the
# password from its standard input and runs until that ends; its URL goes to
# $http_url, which stays empty (and the call fails) when it does not start.
http_user=road
http_password='Road pass 1'
http_server_pid=
start_http_server() {
  local root=$1
  mkdir -p "$scratch/http"
  check "the web server's program was built ($http_server)" test -x "$http_server"
  coproc HTTP_SERVER { exec "$http_server" "$scratch/http" "$root" "$http_user" 2>"$scratch/http.err"; }
  http_server_pid=$HTTP_SERVER_PID
  http_url=
  if [ -n "${HTTP_SERVER[1]:-}" ]; then
    printf '%s\n' "$http_password" >&"${HTTP_SERVER[1]}"
    read -r -t 60 http_url <&"${HTTP_SERVER[0]}"
  fi
  check "the web server runs on 127.0.0.1 ($(tr '\n' ' ' <"$scratch/http.err"))" test -n "$http_url"
  [ -n "$http_url" ]
}

# Ends the server's input, which stops it, and waits for it.
stop_http_server() {
  [ -n "$http_server_pid" ] || return 0
  local input=${HTTP_SERVER[1]:-}
  [ -z "$input" ] || exec {input}>&-
  wait "$http_server_pid" 2>/dev/null
  http_server_pid=
}

# Wine's WinHTTP sends a chunked upload with a Content-Length header as well,
# which nginx refuses as a malformed request. libgit2 sends an upload
# chunked on Windows Vista and later, and with its length on older Windows:
# for a push over HTTP, Wine tells vynhost.exe that it runs on Windows XP.
uploads_with_length() {
  local key='HKCU\Software\Wine\AppDefaults\vynhost.exe'
  if [ "$1" = on ]; then
    "$wine" reg add "$key" /v Version /d winxp64 /f >/dev/null 2>&1
  else
    "$wine" reg delete "$key" /f >/dev/null 2>&1
  fi
}

# hold_open.exe, another Windows program, holding what ARGS name (a file
# open, or --current-folder FOLDER) until stop_holder.
holder_pid=
start_holder() {
  coproc HOLDER { exec "$wine" "$build/tests/windows/hold_open.exe" "$@" 2>&1; }
  holder_pid=$HOLDER_PID
  local answer=
  [ -z "${HOLDER[0]:-}" ] || read -r -t 60 answer <&"${HOLDER[0]}"
  check "hold_open.exe holds $* (${answer%$'\r'})" test "${answer%$'\r'}" = held
}

# Ends the holder's input, which lets it go, and waits for it.
stop_holder() {
  [ -n "$holder_pid" ] || return 0
  local input=${HOLDER[1]:-}
  [ -z "$input" ] || exec {input}>&-
  wait "$holder_pid" 2>/dev/null
  holder_pid=
}

# --- Roads --------------------------------------------------------------------

road_version() {
  calls version <<'CALLS'
GITFN_VERSION
CALLS
  expect version <<'EXPECTED'
> GITFN_VERSION
note: Libgit2 version 1.5.1
= 0
EXPECTED
}

# GITFN_DEL_REPO with the Windows forms of a repository's path. Git writes
# its objects and packs read-only; Windows refuses to delete such a file
# until the attribute is cleared. A link given as the repository is
# refused, also when "." and ".." or repeated separators follow it, and in
# the verbatim form (\\?\), which Windows passes through without taking
# them out. (Links inside a repository are not tried here: Wine does not
# show the build machine's symbolic links as Windows reparse points
# throughout.)
road_delete_repository() {
  local r=$scratch/delete
  mkdir -p "$r"
  make_repository "$r/backslashes"
  git -C "$r/backslashes" gc -q  # packs too
  make_repository "$r/slashes"
  make_repository "$r/trailing"
  make_repository "$r/lower-drive"
  make_repository "$r/relative"
  make_repository --bare "$r/bare.git"
  make_repository "$r/kept"
  mkdir -p "$r/kept/folder" "$r/plain"
  make_repository "$r/dotted"
  make_repository "$r/link-target"
  ln -s "$r/link-target" "$r/link"
  check "the repository to delete holds read-only files" has_read_only_files "$r/backslashes/.git/objects"

  local slashes="Z:$r/slashes" lower="z:$(win "$r/lower-drive" | cut -c3-)"
  calls delete_repository <<CALLS
GITFN_DEL_REPO '$(win "$r/backslashes")'
GITFN_DEL_REPO '$slashes'
GITFN_DEL_REPO '$(win "$r/trailing")\\'
GITFN_DEL_REPO '$lower'
GITFN_DEL_REPO 'delete\\relative'
GITFN_DEL_REPO '$(win "$r/bare.git")'
GITFN_DEL_REPO '$(win "$r/link")'
GITFN_DEL_REPO '$(win "$r/link")\.'
GITFN_DEL_REPO '$(win "$r/link")\\\\.\\'
GITFN_DEL_REPO 'Z:$r/link/folder/..'
GITFN_DEL_REPO '\\\\?\\$(win "$r/link")\.'
GITFN_DEL_REPO '\\\\?\\$(win "$r/link")\folder\..'
GITFN_DEL_REPO '$(win "$r/plain")\..\\\\dotted\.'
GITFN_DEL_REPO '$(win "$r/kept/.git")'
GITFN_DEL_REPO '$(win "$r/kept/folder")'
GITFN_DEL_REPO '$(win "$r/plain")'
GITFN_DEL_REPO '$(win "$r/missing")'
GITFN_DEL_REPO 'Z:\\'
GITFN_DEL_REPO ''
CALLS
  expect delete_repository <<EXPECTED
> GITFN_DEL_REPO '$(win "$r/backslashes")'
= 0
> GITFN_DEL_REPO '$slashes'
= 0
> GITFN_DEL_REPO '$(win "$r/trailing")\\'
= 0
> GITFN_DEL_REPO '$lower'
= 0
> GITFN_DEL_REPO 'delete\\relative'
= 0
> GITFN_DEL_REPO '$(win "$r/bare.git")'
= 0
> GITFN_DEL_REPO '$(win "$r/link")'
error: An error occurred while trying to delete $(win "$r/link").
= -1
> GITFN_DEL_REPO '$(win "$r/link")\.'
error: An error occurred while trying to delete $(win "$r/link")\..
= -1
> GITFN_DEL_REPO '$(win "$r/link")\\\\.\\'
error: An error occurred while trying to delete $(win "$r/link")\\\\.\\.
= -1
> GITFN_DEL_REPO 'Z:$r/link/folder/..'
error: An error occurred while trying to delete Z:$r/link/folder/...
= -1
> GITFN_DEL_REPO '\\\\?\\$(win "$r/link")\.'
error: An error occurred while trying to delete \\\\?\\$(win "$r/link")\..
= -1
> GITFN_DEL_REPO '\\\\?\\$(win "$r/link")\folder\..'
error: An error occurred while trying to delete \\\\?\\$(win "$r/link")\folder\...
= -1
> GITFN_DEL_REPO '$(win "$r/plain")\..\\\\dotted\.'
= 0
> GITFN_DEL_REPO '$(win "$r/kept/.git")'
error: An error occurred while trying to delete $(win "$r/kept/.git").
= -1
> GITFN_DEL_REPO '$(win "$r/kept/folder")'
error: An error occurred while trying to delete $(win "$r/kept/folder").
= -1
> GITFN_DEL_REPO '$(win "$r/plain")'
error: An error occurred while trying to delete $(win "$r/plain").
= -1
> GITFN_DEL_REPO '$(win "$r/missing")'
error: An error occurred while trying to delete $(win "$r/missing"). Location does not exist.
= -2
> GITFN_DEL_REPO 'Z:\\'
error: An error occurred while trying to delete Z:\\.
= -1
> GITFN_DEL_REPO ''
error: An error occurred while trying to delete .
= -1
EXPECTED
  local repository
  for repository in backslashes slashes trailing lower-drive relative bare.git dotted; do
    check "delete: $repository is gone" gone "$r/$repository"
  done
  check "delete: the refused repository is whole" git -C "$r/kept" rev-parse -q --verify HEAD >/dev/null
  check "delete: the plain folder is still there" test -d "$r/plain"
  check "delete: a link to a repository is refused, the repository whole" \
    git -C "$r/link-target" rev-parse -q --verify HEAD >/dev/null
}

# GITFN_DEL_REPO while something in the repository is held: a file another
# program has open as editors open it (others may read and write it, not
# delete it), a folder that is another program's current folder, and the
# host's own current folder, named as "." and by its full path. Windows
# deletes none of these, so the deletion is refused whole, saying what is
# held, and the repository stays as it was to the last file and mode. Once
# the program lets go, the repository goes.
road_delete_held() {
  local r=$scratch/held
  make_repository "$r/file"
  git -C "$r/file" gc -q  # read-only packs
  make_repository "$r/folder"
  mkdir "$r/folder/dir"
  make_repository "$r/current"
  local repository
  for repository in file folder current; do tree_of "$r/$repository" >"$scratch/held-$repository.tree"; done

  start_holder "$(win "$r/file/file.txt")"
  calls delete_held_file <<CALLS
GITFN_DEL_REPO '$(win "$r/file")'
CALLS
  expect delete_held_file <<EXPECTED
> GITFN_DEL_REPO '$(win "$r/file")'
error: An error occurred while trying to delete $(win "$r/file"). '$(win "$r/file/file.txt")' is open in another program; nothing was deleted.
= -1
EXPECTED
  stop_holder
  start_holder --current-folder "$(win "$r/folder/dir")"
  calls delete_held_folder <<CALLS
GIT_DELETE_REPO '$(win "$r/folder")'
CALLS
  expect delete_held_folder <<EXPECTED
> GIT_DELETE_REPO '$(win "$r/folder")'
error: An error occurred while trying to delete $(win "$r/folder"). '$(win "$r/folder/dir")' is in use as a program's current folder or held open by a program; nothing was deleted.
= -1
EXPECTED
  stop_holder
  calls delete_current_folder 0 "$r/current" <<CALLS
GITFN_DEL_REPO '.'
GITFN_DEL_REPO '$(win "$r/current")'
CALLS
  expect delete_current_folder <<EXPECTED
> GITFN_DEL_REPO '.'
error: An error occurred while trying to delete .. '$(win "$r/current")' is in use as a program's current folder or held open by a program; nothing was deleted.
= -1
> GITFN_DEL_REPO '$(win "$r/current")'
error: An error occurred while trying to delete $(win "$r/current"). '$(win "$r/current")' is in use as a program's current folder or held open by a program; nothing was deleted.
= -1
EXPECTED
  for repository in file folder current; do
    check "delete held: $repository is whole" cmp -s "$scratch/held-$repository.tree" <(tree_of "$r/$repository")
    check "delete held: git finds $repository sound" is_sound "$r/$repository"
  done

  calls delete_let_go <<CALLS
GITFN_DEL_REPO '$(win "$r/file")'
GITFN_DEL_REPO '$(win "$r/folder")'
CALLS
  expect delete_let_go <<EXPECTED
> GITFN_DEL_REPO '$(win "$r/file")'
= 0
> GITFN_DEL_REPO '$(win "$r/folder")'
= 0
EXPECTED
  check "delete held: once let go, the repositories are gone" gone "$r/file"
  check "delete held: once let go, the repositories are gone" gone "$r/folder"
}

# GIT_INIT_REPO with a Windows path whose parents are missing, and with a
# relative one, taken from the host's current directory (here $scratch); on
# a bare repository already there, which it leaves as it is.
road_init_repository() {
  local r=$scratch/init
  make_repository --bare "$r/existing.git"
  calls init_repository <<CALLS
GIT_INIT_REPO '$(win "$r/new/deeper")' 'main'
GIT_INIT_REPO 'init\relative' 'trunk' 'file:///Z:/srv/remote.git'
GIT_INIT_REPO '$(win "$r/existing.git")' 'other'
CALLS
  expect init_repository <<EXPECTED
> GIT_INIT_REPO '$(win "$r/new/deeper")' 'main'
note: $(win "$r/new/deeper") repository successfully initialized.
= 0
> GIT_INIT_REPO 'init\relative' 'trunk' 'file:///Z:/srv/remote.git'
note: init\relative repository successfully initialized.
= 0
> GIT_INIT_REPO '$(win "$r/existing.git")' 'other'
note: $(win "$r/existing.git") repository successfully initialized.
= 0
EXPECTED
  check "init: the new repository's work tree is the directory" test -d "$r/new/deeper/.git"
  check "init: HEAD names main" test "$(git -C "$r/new/deeper" symbolic-ref HEAD)" = refs/heads/main
  check "init: the relative directory lies under the current directory" test -d "$r/relative/.git"
  check "init: HEAD names trunk" test "$(git -C "$r/relative" symbolic-ref HEAD)" = refs/heads/trunk
  check "init: origin has the URL" test "$(git -C "$r/relative" remote get-url origin)" = file:///Z:/srv/remote.git
  check "init: the bare repository holds no repository of its own" gone "$r/existing.git/.git"
  check "init: the bare repository's HEAD still names main" \
    test "$(git -C "$r/existing.git" symbolic-ref HEAD)" = refs/heads/main
}

# GITFN_IDX_ADD and GIT_INDEX_ADD, GITFN_IDX_REMOVE and GIT_INDEX_REMOVE
# with paths of the work tree in Windows form (backslashes), on a
# repository named by its full path and by one relative to the host's
# current directory ($scratch). libgit2 takes such paths only with '/'.
road_staging() {
  local repo=$scratch/stage/repo fresh=$scratch/stage/fresh
  make_repository "$repo"
  commit_file "$repo" old/gone.txt "old" "second"
  echo "changed" >"$repo/file.txt"
  mkdir -p "$repo/dir/sub"
  echo "c" >"$repo/dir/sub/c.txt"
  echo "d" >"$repo/dir/d.txt"
  echo "e" >"$repo/dir/e.txt"
  rm "$repo/old/gone.txt"
  git init -q -b main "$fresh"
  mkdir -p "$fresh/dir"
  echo "new" >"$fresh/dir/new.txt"
  git -C "$fresh" add dir/new.txt

  calls staging <<CALLS
GITFN_IDX_ADD '$(win "$repo")' 'dir\sub\c.txt' 'NEW' 'file.txt' 'MODIFIED' 'old\gone.txt' 'DELETED'
GIT_INDEX_ADD 'stage\repo' 'dir\d.txt' 'new'
GITFN_IDX_ADD '$(win "$repo")' 'dir\e.txt' 'NEW' 'dir\missing.txt' 'NEW'
GIT_INDEX_ADD 'stage\repo' 'file.txt\inside' 'NEW'
CALLS
  expect staging <<EXPECTED
> GITFN_IDX_ADD '$(win "$repo")' 'dir\sub\c.txt' 'NEW' 'file.txt' 'MODIFIED' 'old\gone.txt' 'DELETED'
= 0
> GIT_INDEX_ADD 'stage\repo' 'dir\d.txt' 'new'
= 0
> GITFN_IDX_ADD '$(win "$repo")' 'dir\e.txt' 'NEW' 'dir\missing.txt' 'NEW'
error: Return code from GIT is (2). could not find 'Z:$repo/dir/missing.txt' to stat: File not found.

= -1
> GIT_INDEX_ADD 'stage\repo' 'file.txt\inside' 'NEW'
error: Unable to stage 'file.txt\inside': 'file.txt' is not a directory of the work tree.
= -1
EXPECTED
  check "staging: added, modified and deleted paths are staged, a failed call stages nothing" \
    test "$(status_of "$repo")" = "$(lines "A  dir/d.txt" "A  dir/sub/c.txt" "M  file.txt" "D  old/gone.txt" "?? dir/e.txt")"

  calls unstaging <<CALLS
GITFN_IDX_REMOVE '$(win "$repo")' 'dir\sub\c.txt' 'old\gone.txt'
GIT_INDEX_REMOVE 'stage\repo' 'file.txt'
GIT_INDEX_REMOVE 'stage\fresh' 'dir\new.txt'
CALLS
  expect unstaging <<EXPECTED
> GITFN_IDX_REMOVE '$(win "$repo")' 'dir\sub\c.txt' 'old\gone.txt'
= 0
> GIT_INDEX_REMOVE 'stage\repo' 'file.txt'
= 0
> GIT_INDEX_REMOVE 'stage\fresh' 'dir\new.txt'
= 0
EXPECTED
  check "unstaging: the paths get HEAD's entries back" \
    test "$(status_of "$repo")" = "$(lines "A  dir/d.txt" " M file.txt" " D old/gone.txt" "?? dir/e.txt" "?? dir/sub/c.txt")"
  check "unstaging before the first commit: the path leaves the index" \
    test "$(status_of "$fresh")" = "?? dir/new.txt"
}

# GITFN_COMMIT and GIT_COMMIT: a commit on HEAD, a root commit in a
# repository without commits (named relative to the current directory) and
# a merge commit with a second parent.
road_commit() {
  local repo=$scratch/commit/repo fresh=$scratch/commit/fresh
  make_repository "$repo"
  local first side_commit
  first=$(id_of "$repo" HEAD)
  git -C "$repo" checkout -q -b side
  commit_file "$repo" side.txt "side" "on the side"
  side_commit=$(id_of "$repo" side)
  git -C "$repo" checkout -q main
  mkdir -p "$repo/dir"
  echo "new" >"$repo/dir/new.txt"
  git -C "$repo" add dir/new.txt
  git init -q -b trunk "$fresh"
  echo "root" >"$fresh/root.txt"
  git -C "$fresh" add root.txt

  calls commit <<CALLS
GITFN_COMMIT '$(win "$repo")' 'HEAD' 'Road' 'road@example.invalid' 'second'
GIT_COMMIT 'commit\fresh' 'HEAD' 'Road' 'road@example.invalid' 'root'
GITFN_COMMIT '$(win "$repo")' 'HEAD' 'Road' 'road@example.invalid' 'merge' '$side_commit'
CALLS
  expect commit <<EXPECTED
> GITFN_COMMIT '$(win "$repo")' 'HEAD' 'Road' 'road@example.invalid' 'second'
= 0
> GIT_COMMIT 'commit\fresh' 'HEAD' 'Road' 'road@example.invalid' 'root'
= 0
> GITFN_COMMIT '$(win "$repo")' 'HEAD' 'Road' 'road@example.invalid' 'merge' '$side_commit'
= 0
EXPECTED
  local second
  second=$(id_of "$repo" HEAD~1)
  check "commit: the staged file is committed on main after the first commit" \
    test "$(commit_of "$repo" main~1)|$(git -C "$repo" show main~1:dir/new.txt)" = "second|Road <road@example.invalid>|$first|new"
  check "commit: a root commit on the unborn branch" \
    test "$(commit_of "$fresh" trunk)|$(git -C "$fresh" show trunk:root.txt)" = "root|Road <road@example.invalid>||root"
  check "commit: the merge commit has HEAD's commit first and the given one second" \
    test "$(commit_of "$repo" main)" = "merge|Road <road@example.invalid>|$second $side_commit"
  check "commit: the work tree and the index are as committed" test -z "$(status_of "$repo")"
}

# Branches made from HEAD and from a commit id, checked out and deleted,
# with GITFN_NEW_BRANCH, GITFN_CO_BRANCH, GITFN_DEL_BRANCH and their GIT_
# twins.
road_branches() {
  local repo=$scratch/branch/repo
  make_repository "$repo"
  local first
  first=$(id_of "$repo" HEAD)
  commit_file "$repo" dir/second.txt "second" "second"
  git -C "$repo" branch scrap

  calls branches <<CALLS
GITFN_NEW_BRANCH '$(win "$repo")' 'HEAD' 'feature' 0
GIT_BRANCH_NEW 'branch\repo' '$first' 'old' 0
GITFN_CO_BRANCH '$(win "$repo")' 'old'
GIT_BRANCH_CHKOUT 'branch\repo' 'feature'
GITFN_DEL_BRANCH '$(win "$repo")' 'old'
GIT_BRANCH_DELETE 'branch\repo' 'scrap'
GITFN_CO_BRANCH '$(win "$repo")' 'missing'
CALLS
  expect branches <<EXPECTED
> GITFN_NEW_BRANCH '$(win "$repo")' 'HEAD' 'feature' 0
note: Branch "feature" successfully created.
= 0
> GIT_BRANCH_NEW 'branch\repo' '$first' 'old' 0
note: Branch "old" successfully created.
= 0
> GITFN_CO_BRANCH '$(win "$repo")' 'old'
note: Branch "old" successfully checked out.
= 0
> GIT_BRANCH_CHKOUT 'branch\repo' 'feature'
note: Branch "feature" successfully checked out.
= 0
> GITFN_DEL_BRANCH '$(win "$repo")' 'old'
note: Branch "old" successfully deleted.
= 0
> GIT_BRANCH_DELETE 'branch\repo' 'scrap'
note: Branch "scrap" successfully deleted.
= 0
> GITFN_CO_BRANCH '$(win "$repo")' 'missing'
error: Return code from GIT is (4). reference 'refs/heads/missing' not found
= -1
EXPECTED
  check "branches: feature and main are left" \
    test "$(git -C "$repo" branch --format='%(refname:short)')" = "$(lines feature main)"
  check "branches: feature starts at HEAD's commit" test "$(id_of "$repo" feature)" = "$(id_of "$repo" main)"
  check "branches: HEAD is on feature" test "$(git -C "$repo" symbolic-ref HEAD)" = refs/heads/feature
  check "branches: the checkout brought the files of feature back" test "$(cat "$repo/dir/second.txt")" = second
  check "branches: the work tree is clean" test -z "$(status_of "$repo")"
}

# GITFN_MRG_BRANCH and GIT_BRANCH_MERGE: a fast-forward, a merge commit,
# an already merged branch and conflicts.
road_merge() {
  local repo=$scratch/merge/repo
  make_repository "$repo"
  git -C "$repo" checkout -q -b ahead
  commit_file "$repo" dir/ahead.txt "ahead" "ahead"
  git -C "$repo" checkout -q -b side main
  commit_file "$repo" dir/side.txt "side" "side"
  git -C "$repo" checkout -q -b clash main
  commit_file "$repo" file.txt "clash" "clash"
  git -C "$repo" checkout -q main

  calls merge_ahead <<CALLS
GITFN_MRG_BRANCH '$(win "$repo")' 'ahead' 'Road' 'road@example.invalid'
CALLS
  expect merge_ahead <<EXPECTED
> GITFN_MRG_BRANCH '$(win "$repo")' 'ahead' 'Road' 'road@example.invalid'
note: Head has successfully been fastforwarded.
= 0
EXPECTED
  check "merge: main is fast-forwarded to ahead" test "$(id_of "$repo" main)" = "$(id_of "$repo" ahead)"
  check "merge: the fast-forward checked ahead's files out" test "$(cat "$repo/dir/ahead.txt")" = ahead

  local before_merge
  before_merge=$(id_of "$repo" main)
  calls merge_side <<CALLS
GIT_BRANCH_MERGE 'merge\repo' 'side' 'Road' 'road@example.invalid'
GITFN_MRG_BRANCH '$(win "$repo")' 'side' 'Road' 'road@example.invalid'
CALLS
  expect merge_side <<EXPECTED
> GIT_BRANCH_MERGE 'merge\repo' 'side' 'Road' 'road@example.invalid'
note: Merge 'side' into current branch 'main' successful.
= 0
> GITFN_MRG_BRANCH '$(win "$repo")' 'side' 'Road' 'road@example.invalid'
note: Repository is already up-to-date.
= 1
EXPECTED
  check "merge: a merge commit with main's former commit and side's" \
    test "$(git -C "$repo" log -1 --format='%P|%an' main)" = "$before_merge $(id_of "$repo" side)|Road"
  check "merge: side's file is merged in" test "$(git -C "$repo" show main:dir/side.txt)" = side
  check "merge: the work tree is clean after the merge commit" test -z "$(status_of "$repo")"

  echo "main" >"$repo/file.txt"
  git -C "$repo" "${git_identity[@]}" commit -q -a -m "main"
  local before_conflict
  before_conflict=$(id_of "$repo" main)
  calls merge_clash <<CALLS
GITFN_MRG_BRANCH '$(win "$repo")' 'clash' 'Road' 'road@example.invalid'
CALLS
  expect merge_clash <<EXPECTED
> GITFN_MRG_BRANCH '$(win "$repo")' 'clash' 'Road' 'road@example.invalid'
note: Conflict in file: file.txt
= -2
EXPECTED
  check "merge: a conflict leaves main where it was" test "$(id_of "$repo" main)" = "$before_conflict"
  check "merge: git sees the conflict" test "$(status_of "$repo")" = "UU file.txt"
  check "merge: the file holds both sides and the ancestor" \
    test "$(tr -d '\r' <"$repo/file.txt")" = "$(lines "<<<<<<< main" main "||||||| Ancestor" first "=======" clash ">>>>>>> clash")"
}

# One reset call, NAME FUNCTION DIRECTORY COMMIT TYPE, in a script of its
# own, and the note it must write.
reset_to() {
  local name=$1 function=$2 directory=$3 commit=$4 type=$5
  calls "$name" <<<"$function '$directory' '$commit' '$type'"
  expect "$name" <<EXPECTED
> $function '$directory' '$commit' '$type'
note: ${type^^} reset to commit:$commit successful.
= 0
EXPECTED
}

# GITFN_RESET and GIT_RESET with the three types, GITFN_RESET_FILE and
# GIT_RESET_FILE with a path in Windows form.
road_reset() {
  local repo=$scratch/reset/repo
  make_repository "$repo"
  commit_file "$repo" dir/file.txt "one" "one"
  commit_file "$repo" dir/file.txt "two" "two"
  commit_file "$repo" dir/file.txt "three" "three"
  local one two three
  one=$(id_of "$repo" HEAD~2)
  two=$(id_of "$repo" HEAD~1)
  three=$(id_of "$repo" HEAD)

  reset_to reset_soft GITFN_RESET "$(win "$repo")" "$two" soft
  check "reset soft: HEAD moved, the index kept" \
    test "$(id_of "$repo" HEAD)|$(status_of "$repo")" = "$two|M  dir/file.txt"
  reset_to reset_mixed GIT_RESET 'reset\repo' "$one" MIXED
  check "reset mixed: HEAD and the index moved, the work tree kept" \
    test "$(id_of "$repo" HEAD)|$(status_of "$repo")|$(cat "$repo/dir/file.txt")" = "$one| M dir/file.txt|three"
  reset_to reset_hard GITFN_RESET "$(win "$repo")" "$three" Hard
  check "reset hard: HEAD, the index and the work tree moved" \
    test "$(id_of "$repo" HEAD)|$(status_of "$repo")|$(cat "$repo/dir/file.txt")" = "$three||three"

  echo "changed" >"$repo/dir/file.txt"
  echo "untracked" >"$repo/dir/untracked.txt"
  echo "kept" >"$repo/dir/kept.txt"
  calls reset_file <<CALLS
GITFN_RESET_FILE '$(win "$repo")' 'dir\file.txt'
GIT_RESET_FILE 'reset\repo' 'dir\untracked.txt'
CALLS
  expect reset_file <<EXPECTED
> GITFN_RESET_FILE '$(win "$repo")' 'dir\file.txt'
note: dir\file.txt reset successfully.
= 0
> GIT_RESET_FILE 'reset\repo' 'dir\untracked.txt'
note: dir\untracked.txt reset successfully.
= 0
EXPECTED
  check "reset file: the tracked file is HEAD's again, the untracked one is gone, the other one kept" \
    test "$(cat "$repo/dir/file.txt")|$(status_of "$repo")" = "three|?? dir/kept.txt"

  # A path through "." and "..", in Windows form, is the file's own.
  echo "changed" >"$repo/dir/file.txt"
  calls reset_file_dotted <<CALLS
GITFN_RESET_FILE '$(win "$repo")' '.\dir\..\dir\file.txt'
CALLS
  expect reset_file_dotted <<EXPECTED
> GITFN_RESET_FILE '$(win "$repo")' '.\dir\..\dir\file.txt'
note: .\dir\..\dir\file.txt reset successfully.
= 0
EXPECTED
  check "reset file: a path through . and .. resets the file it leads to" \
    test "$(cat "$repo/dir/file.txt")|$(status_of "$repo")" = "three|?? dir/kept.txt"
}

# A work tree with core.longpaths and a file whose full path, in Windows
# form, is 1,241 characters, far beyond Windows' 260 for a path without the
# \\?\ form: GITFN_IDX_ADD stages it, GITFN_RESET_FILE brings it back,
# GITFN_CO_BRANCH and GITFN_RESET ... HARD write it, as git does on Linux.
road_long_paths() {
  local repo=$scratch/long/repo
  make_repository "$repo"
  git -C "$repo" config core.longpaths true
  local base="Z:$repo/" relative="" directory
  directory=$(printf 'd%.0s' {1..99})
  while [ $((${#base} + ${#relative} + 100 + 20)) -le 1241 ]; do relative+="$directory/"; done
  relative+=$(printf 'f%.0s' $(seq $((1241 - ${#base} - ${#relative}))))
  local windows_relative=${relative//\//\\}
  mkdir -p "$(dirname "$repo/$relative")"
  echo "one" >"$repo/$relative"
  check "long paths: the file's full path in Windows form is 1,241 characters" test $((${#base} + ${#relative})) -eq 1241

  calls long_add <<CALLS
GITFN_IDX_ADD '$(win "$repo")' '$windows_relative' 'NEW'
CALLS
  expect long_add <<EXPECTED
> GITFN_IDX_ADD '$(win "$repo")' '$windows_relative' 'NEW'
= 0
EXPECTED
  check "long paths: the file is staged" test "$(status_of "$repo")" = "A  $relative"

  git -C "$repo" "${git_identity[@]}" commit -q -m "long"
  local main_commit
  main_commit=$(id_of "$repo" main)
  git -C "$repo" checkout -q -b other
  commit_file "$repo" "$relative" "other" "other"
  git -C "$repo" checkout -q main
  echo "changed" >"$repo/$relative"
  calls long_reset_file <<CALLS
GITFN_RESET_FILE '$(win "$repo")' '$windows_relative'
CALLS
  expect long_reset_file <<EXPECTED
> GITFN_RESET_FILE '$(win "$repo")' '$windows_relative'
note: $windows_relative reset successfully.
= 0
EXPECTED
  check "long paths: the file is HEAD's again" test "$(cat "$repo/$relative")|$(status_of "$repo")" = "one|"

  calls long_checkout <<CALLS
GITFN_CO_BRANCH '$(win "$repo")' 'other'
CALLS
  expect long_checkout <<EXPECTED
> GITFN_CO_BRANCH '$(win "$repo")' 'other'
note: Branch "other" successfully checked out.
= 0
EXPECTED
  check "long paths: the checkout wrote other's file" \
    test "$(git -C "$repo" symbolic-ref HEAD)|$(cat "$repo/$relative")|$(status_of "$repo")" = "refs/heads/other|other|"

  reset_to long_reset_hard GITFN_RESET "$(win "$repo")" "$main_commit" HARD
  check "long paths: the hard reset wrote main's file" \
    test "$(id_of "$repo" HEAD)|$(cat "$repo/$relative")|$(status_of "$repo")" = "$main_commit|one|"
}

# GIT_SET_URL, GIT_STASH and GIT_STASH_POP on a repository named in
# Windows form.
road_remote_and_stash() {
  local repo=$scratch/stash
  make_repository "$repo"
  echo "changed" >"$repo/file.txt"
  calls stash_save <<CALLS
GIT_SET_URL '$(win "$repo")' 'file:///Z:/srv/origin.git'
GIT_STASH '$(win "$repo")' 'Road' 'road@example.invalid'
CALLS
  expect stash_save <<EXPECTED
> GIT_SET_URL '$(win "$repo")' 'file:///Z:/srv/origin.git'
note: Remote URL: file:///Z:/srv/origin.git successfully set for repository: $(win "$repo").
= 0
> GIT_STASH '$(win "$repo")' 'Road' 'road@example.invalid'
note: $(win "$repo") stash successful.
= 0
EXPECTED
  check "set-url: origin has the URL" test "$(git -C "$repo" remote get-url origin)" = file:///Z:/srv/origin.git
  check "stash: the change is saved" test "$(git -C "$repo" stash list | wc -l)" -eq 1
  check "stash: the work tree is clean" test -z "$(git -C "$repo" status --porcelain)"

  calls stash_pop <<CALLS
GIT_STASH_POP '$(win "$repo")'
CALLS
  expect stash_pop <<EXPECTED
> GIT_STASH_POP '$(win "$repo")'
note: $(win "$repo") stash successfully popped.
= 0
EXPECTED
  check "stash pop: the change is back" test "$(cat "$repo/file.txt")" = changed
  check "stash pop: no entry is left" test -z "$(git -C "$repo" stash list)"
}

# GIT_STASH_APPLY and GIT_STASH_DROP on a repository with two entries
# saved by git: an apply by position keeps its entry, a drop of the most
# recent one leaves the older.
road_stash_apply_and_drop() {
  local repo=$scratch/stash2/repo
  make_repository "$repo"
  commit_file "$repo" dir/other.txt "other" "second"
  echo "older change" >"$repo/file.txt"
  git -C "$repo" "${git_identity[@]}" stash push -q -m older
  echo "newer change" >"$repo/dir/other.txt"
  git -C "$repo" "${git_identity[@]}" stash push -q -m newer

  calls stash_apply_and_drop <<CALLS
GIT_STASH_APPLY '$(win "$repo")' 1
GIT_STASH_DROP 'stash2\repo'
GIT_STASH_DROP '$(win "$repo")' 5
CALLS
  expect stash_apply_and_drop <<EXPECTED
> GIT_STASH_APPLY '$(win "$repo")' 1
note: $(win "$repo") stash successfully applied.
= 0
> GIT_STASH_DROP 'stash2\repo'
note: stash2\repo stash successfully dropped.
= 0
> GIT_STASH_DROP '$(win "$repo")' 5
error: Return code from GIT is (19). no stashed state at position 5
= -1
EXPECTED
  check "stash apply: the older change is back, the newer one not" \
    test "$(status_of "$repo")|$(cat "$repo/file.txt")" = " M file.txt|older change"
  check "stash drop: the older entry is left" \
    test "$(git -C "$repo" stash list --format=%s)" = "On main: older"
}

# A table of GET calls, each followed by what it writes to its output
# variable (the call's last word, NAME:CAPACITY), as vynhost.exe prints it:
#   get_calls CALL VALUE...            the calls
#   gets_printed RESULT CALL VALUE...  what vynhost.exe prints for them
get_calls() {
  while [ $# -gt 1 ]; do
    printf '%s\n' "$1"
    shift 2
  done
}
gets_printed() {
  local result=$1 variable
  shift
  while [ $# -gt 1 ]; do
    variable=${1##* }
    printf '> %s\n= %s\n  %s = "%s"\n' "$1" "$result" "${variable%%:*}" "$2"
    shift 2
  done
}

# GITFN_STATUS and GIT_STATUS with the GET and FREE functions, on a
# repository named by its full path and by a relative one: a list for each
# key, every attribute of an entry, and no list after the FREE.
road_status_list() {
  local repo=$scratch/status/repo
  make_repository "$repo"
  commit_file "$repo" dir/changed.txt "changed" "second"
  commit_file "$repo" dir/gone.txt "gone" "third"
  commit_file "$repo" removed.txt "removed" "fourth"
  echo "more" >>"$repo/dir/changed.txt"
  rm "$repo/dir/gone.txt"
  echo "staged" >>"$repo/file.txt"
  echo "added" >"$repo/added.txt"
  git -C "$repo" add file.txt added.txt
  git -C "$repo" rm -q removed.txt
  mkdir -p "$repo/dir/sub"
  echo "untracked" >"$repo/dir/sub/new.txt"
  local notes count
  notes=$(status_notes_of "$repo")
  count=$(status_of "$repo" | wc -l)
  check "status: git sees six changes of six kinds" test "$count" -eq 6

  local full relative='status\repo'
  full=$(win "$repo")
  local by_full_path=(
    "GITFN_STATUS_GET 2 '$full' 'PATH' path:16" "dir/changed.txt "
    "GITFN_STATUS_GET 2 '$full' 'status' status:10" "modified  "
    "GITFN_STATUS_GET 2 '$full' 'Staged' staged:6" "FALSE "
  )
  local by_relative_path=(
    "GIT_STATUS_GET 6 '$relative' 'PATH' path:16" "removed.txt     "
    "GIT_STATUS_GET 6 '$relative' 'STAGED' staged:6" "TRUE  "
  )
  calls status_list <<CALLS
GITFN_STATUS '$full'
$(get_calls "${by_full_path[@]}")
GIT_STATUS '$relative'
$(get_calls "${by_relative_path[@]}")
GIT_STATUS_FREE '$relative'
GIT_STATUS_GET 1 '$relative' 'PATH' path:16
GITFN_STATUSFREE '$full'
GITFN_STATUSFREE '$full'
CALLS
  expect status_list <<EXPECTED
> GITFN_STATUS '$full'
$notes
= 6
$(gets_printed 0 "${by_full_path[@]}")
> GIT_STATUS '$relative'
$notes
= 6
$(gets_printed 0 "${by_relative_path[@]}")
> GIT_STATUS_FREE '$relative'
= 0
> GIT_STATUS_GET 1 '$relative' 'PATH' path:16
error: Could not find any status objects. Run GITFN_STATUS on your repo prior to obtaining repo status objects.
= -2
  path = ""
> GITFN_STATUSFREE '$full'
= 0
> GITFN_STATUSFREE '$full'
= 1
EXPECTED
  check "status: git sees dir/changed.txt changed in the work tree and removed.txt removed in the index" \
    test "$(status_of "$repo" | grep -c -e '^ M dir/changed.txt$' -e '^D  removed.txt$')" -eq 2
  check "status: the lists changed nothing git sees" test "$(status_notes_of "$repo")" = "$notes"
}

# Sets the author and committer time of the next commits: TIME seconds
# after a fixed moment, so that the commit log's order by time is known.
at_time() { export GIT_AUTHOR_DATE="@$((1700000000 + $1)) +0000" GIT_COMMITTER_DATE="@$((1700000000 + $1)) +0000"; }

# GITFN_COMMIT_LOG and GIT_COMMIT_LOG with the GET and FREE functions: a
# history with a branch merged back, a branch of its own and a tag, listed
# from a repository named by its full path and by a relative one.
road_commit_log() {
  local repo=$scratch/log/repo
  at_time 1
  make_repository "$repo"
  at_time 2
  git -C "$repo" checkout -q -b side
  commit_file "$repo" dir/side.txt "side" "on the side"
  at_time 3
  git -C "$repo" checkout -q main
  commit_file "$repo" dir/main.txt "main" "on main"
  git -C "$repo" tag v1
  at_time 4
  git -C "$repo" "${git_identity[@]}" merge -q --no-ff -m "merge side" side
  at_time 5
  git -C "$repo" checkout -q -b alone main~1
  commit_file "$repo" alone.txt "alone" "alone"
  git -C "$repo" checkout -q main
  unset GIT_AUTHOR_DATE GIT_COMMITTER_DATE
  local first second third fourth fifth children
  { read -r first; read -r second; read -r third; read -r fourth; read -r fifth; } < <(
    git -C "$repo" rev-list --date-order --all)
  check "commit log: git lists the five commits, the one on its own branch newest, the merge next" \
    test "$first|$second|$fifth" = "$(id_of "$repo" alone)|$(id_of "$repo" main)|$(id_of "$repo" main~2)"
  # The commits that name the root commit as a parent, in walk order.
  children=$(git -C "$repo" rev-list --date-order --all --parents |
    awk -v id="$fifth" '{ for (i = 2; i <= NF; ++i) if ($i == id) print $1 }' | paste -sd,)

  local full relative='log\repo'
  full=$(win "$repo")
  local by_full_path=(
    "GITFN_COMMIT_GET 1 '$full' 'ID' id:40" "$first"
    "GITFN_COMMIT_GET 1 '$full' 'MESSAGE' message:12" 'alone\n      '
    "GITFN_COMMIT_GET 1 '$full' 'IN_CURRENT_BRANCH' in:5" "FALSE"
    "GITFN_COMMIT_GET 2 '$full' 'ID' id:40" "$second"
    "GITFN_COMMIT_GET 2 '$full' 'PARENT_IDS' parents:81" "$(git -C "$repo" log -1 --format=%P main | tr ' ' ',')"
    "GITFN_COMMIT_GET 2 '$full' 'AUTHOR' author:6" "Road  "
    "GITFN_COMMIT_GET 2 '$full' 'EMAIL' email:21" "road@example.invalid "
    "GITFN_COMMIT_GET 2 '$full' 'TIME' time:20" "$(printf '%20s' "$(git -C "$repo" log -1 --format=%ct main)")"
  )
  local by_relative_path=(
    "GIT_COMMIT_GET 3 '$relative' 'ID' id:40" "$third"
    "GIT_COMMIT_GET 4 '$relative' 'ID' id:40" "$fourth"
    "GIT_COMMIT_GET 5 '$relative' 'ID' id:40" "$fifth"
    "GIT_COMMIT_GET 5 '$relative' 'CHILDREN_IDS' children:81" "$(printf '%-81s' "$children")"
  )
  calls commit_log "$unwritten" <<CALLS
GITFN_COMMIT_LOG '$full'
$(get_calls "${by_full_path[@]}")
GIT_COMMIT_LOG '$relative'
$(get_calls "${by_relative_path[@]}")
GIT_COMMIT_FREE '$relative'
GIT_COMMIT_GET 1 '$relative' 'ID' id:40
GITFN_COMMITFREE '$full'
CALLS
  expect commit_log <<EXPECTED
> GITFN_COMMIT_LOG '$full'
= 5
$(gets_printed "$unwritten" "${by_full_path[@]}")
> GIT_COMMIT_LOG '$relative'
= 5
$(gets_printed "$unwritten" "${by_relative_path[@]}")
> GIT_COMMIT_FREE '$relative'
note: $relative commit objects freed successfully.
= 0
> GIT_COMMIT_GET 1 '$relative' 'ID' id:40
error: Could not find any commit objects. Run GITFN_COMMIT_LOG on your repo prior to obtaining commit objects.
= $unwritten
  id = ""
> GITFN_COMMITFREE '$full'
note: $full commit objects freed successfully.
= 0
EXPECTED
}

# GITFN_DIFF and GIT_DIFF between two commits, read back with the GET
# functions and written to files in Windows form with GIT_DIFF_TO_FILE:
# each file holds the fragments of the patch git prints for that file.
road_diff_list() {
  local repo=$scratch/diff/repo out=$scratch/diff/out
  make_repository "$repo"
  mkdir -p "$out"
  commit_file "$repo" dir/changed.txt "$(lines one two three)" "second"
  commit_file "$repo" dir/gone.txt "gone" "third"
  local from to
  from=$(id_of "$repo" HEAD)
  printf '%s\n' one 2 three "four \"quoted\"" >"$repo/dir/changed.txt"
  git -C "$repo" rm -q dir/gone.txt
  mkdir -p "$repo/dir/sub"
  echo "added" >"$repo/dir/sub/added.txt"
  git -C "$repo" add dir
  git -C "$repo" "${git_identity[@]}" commit -q -m "fourth"
  to=$(id_of "$repo" HEAD)
  check "diff: git sees a changed, a deleted and an added file" \
    test "$(git -C "$repo" diff --name-status "$from" "$to" | tr '\t' ' ')" = \
    "$(lines "M dir/changed.txt" "D dir/gone.txt" "A dir/sub/added.txt")"

  local lower_repo
  lower_repo=$(win "$repo" | tr '[:upper:]' '[:lower:]')
  calls diff_list "$unwritten" <<CALLS
GITFN_DIFF '$(win "$repo")' '$from' '$to'
GITFN_DIFF_GET 1 '$(win "$repo")' '$from' '$to' 'FILE' file:18
GITFN_DIFF_GET 1 '$(win "$repo")' '$from' '$to' 'DIFF_TYPE' type:8
GITFN_DIFF_GET 3 '$lower_repo' '$from' '$to' 'file' file:18
GITFN_DIFF_GET 2 '$(win "$repo")' '$from' '$to' 'DIFF_CONTENT' content:18
GIT_DIFF 'diff\repo' '$from' '$to'
GIT_DIFF_TO_FILE 1 'diff\repo' '$from' '$to' '$(win "$out")\changed.diff'
GIT_DIFF_TO_FILE 2 'diff\repo' '$from' '$to' 'diff\out\gone.diff'
GIT_DIFF_TO_FILE 3 'DIFF\REPO' '$from' '$to' 'Z:$out/added.diff'
GIT_DIFF_TO_FILE 4 'diff\repo' '$from' '$to' '$(win "$out")\none.diff'
GIT_DIFF_TO_FILE 1 'diff\repo' '$from' '$to' '$(win "$out")\missing\changed.diff'
GIT_DIFF_FREE 'diff\repo' '$from' '$to'
GIT_DIFF_TO_FILE 1 'diff\repo' '$from' '$to' '$(win "$out")\freed.diff'
GITFN_DIFF_FREE '$(win "$repo")' '$from' '$to'
GITFN_DIFF_GET 1 '$(win "$repo")' '$from' '$to' 'FILE' file:18
CALLS
  expect diff_list <<EXPECTED
> GITFN_DIFF '$(win "$repo")' '$from' '$to'
= 3
> GITFN_DIFF_GET 1 '$(win "$repo")' '$from' '$to' 'FILE' file:18
= $unwritten
  file = "dir/changed.txt   "
> GITFN_DIFF_GET 1 '$(win "$repo")' '$from' '$to' 'DIFF_TYPE' type:8
= $unwritten
  type = "MODIFIED"
> GITFN_DIFF_GET 3 '$lower_repo' '$from' '$to' 'file' file:18
= $unwritten
  file = "dir/sub/added.txt "
> GITFN_DIFF_GET 2 '$(win "$repo")' '$from' '$to' 'DIFF_CONTENT' content:18
= $unwritten
  content = "{\\"type\\":\\"file_head"
> GIT_DIFF 'diff\repo' '$from' '$to'
= 3
> GIT_DIFF_TO_FILE 1 'diff\repo' '$from' '$to' '$(win "$out")\changed.diff'
= 0
> GIT_DIFF_TO_FILE 2 'diff\repo' '$from' '$to' 'diff\out\gone.diff'
= 0
> GIT_DIFF_TO_FILE 3 'DIFF\REPO' '$from' '$to' 'Z:$out/added.diff'
= 0
> GIT_DIFF_TO_FILE 4 'diff\repo' '$from' '$to' '$(win "$out")\none.diff'
= -1
> GIT_DIFF_TO_FILE 1 'diff\repo' '$from' '$to' '$(win "$out")\missing\changed.diff'
error: Host return code -22 (0xffffffea).
= -1
> GIT_DIFF_FREE 'diff\repo' '$from' '$to'
note: Diff objects freed successfully.
= 0
> GIT_DIFF_TO_FILE 1 'diff\repo' '$from' '$to' '$(win "$out")\freed.diff'
error: Could not find any diff objects. Run GIT_DIFF between two commits prior to obtaining data from diff objects.
= -1
> GITFN_DIFF_FREE '$(win "$repo")' '$from' '$to'
note: Diff objects freed successfully.
= 0
> GITFN_DIFF_GET 1 '$(win "$repo")' '$from' '$to' 'FILE' file:18
error: Could not find any diff objects. Run GITFN_DIFF between two commits prior to obtaining diff objects.
= $unwritten
  file = ""
EXPECTED
  check "diff to file: the changed file's patch, at a full Windows path" \
    holds_patch_of "$out/changed.diff" "$repo" "$from" "$to" -- dir/changed.txt
  check "diff to file: the deleted file's patch, at a relative path" \
    holds_patch_of "$out/gone.diff" "$repo" "$from" "$to" -- dir/gone.txt
  check "diff to file: the added file's patch, at a path with slashes" \
    holds_patch_of "$out/added.diff" "$repo" "$from" "$to" -- dir/sub/added.txt
  check "diff to file: nothing is written for an index beyond the list, a missing folder or a freed list" \
    test "$(ls "$out")" = "$(lines added.diff changed.diff gone.diff)"
}

# GITFN_DIFF_IDX_F and GIT_DIFF_FILE_IDX: the patch of one file named with
# backslashes, against the work tree and against the index, into a
# variable and a file named in Windows form.
road_single_file_diff() {
  local repo=$scratch/single/repo out=$scratch/single/out
  make_repository "$repo"
  mkdir -p "$out"
  commit_file "$repo" dir/sub/work.txt "$(lines one two)" "second"
  printf '%s\n' one changed >"$repo/dir/sub/work.txt"
  echo "staged" >>"$repo/file.txt"
  git -C "$repo" add file.txt

  calls single_file_diff <<CALLS
GITFN_DIFF_IDX_F '$(win "$repo")' 'dir\sub\work.txt' content:18 0 '$(win "$out")\work.diff'
GIT_DIFF_FILE_IDX 'single\repo' 'file.txt' content:18 1 'single\out\index.diff'
GITFN_DIFF_IDX_F 'single\repo' 'dir\sub\work.txt' content:18 1
GITFN_DIFF_IDX_F '$(win "$repo")' 'DIR\SUB\WORK.TXT' content:18
GIT_DIFF_FILE_IDX '$(win "$repo")' 'dir/sub/work.txt' content:18 0 '$(win "$out")\missing\work.diff'
CALLS
  expect single_file_diff <<EXPECTED
> GITFN_DIFF_IDX_F '$(win "$repo")' 'dir\sub\work.txt' content:18 0 '$(win "$out")\work.diff'
= 0
  content = "{\\"type\\":\\"file_head"
> GIT_DIFF_FILE_IDX 'single\repo' 'file.txt' content:18 1 'single\out\index.diff'
= 0
  content = "{\\"type\\":\\"file_head"
> GITFN_DIFF_IDX_F 'single\repo' 'dir\sub\work.txt' content:18 1
error: Unable to diff file "dir\sub\work.txt" because it's not currently in the index or it's a new file.
= -1
  content = ""
> GITFN_DIFF_IDX_F '$(win "$repo")' 'DIR\SUB\WORK.TXT' content:18
error: Unable to diff file "DIR\SUB\WORK.TXT" because it's not currently in the index or it's a new file.
= -1
  content = ""
> GIT_DIFF_FILE_IDX '$(win "$repo")' 'dir/sub/work.txt' content:18 0 '$(win "$out")\missing\work.diff'
error: Host return code -22 (0xffffffea).
= -1
  content = "{\\"type\\":\\"file_head"
EXPECTED
  check "single-file diff: the work tree's patch of the file against HEAD" \
    holds_patch_of "$out/work.diff" "$repo" HEAD -- dir/sub/work.txt
  check "single-file diff: the index's patch of the file against HEAD, at a relative path" \
    holds_patch_of "$out/index.diff" "$repo" --cached HEAD -- file.txt
  check "single-file diff: nothing is written into a missing folder" \
    test "$(ls "$out")" = "$(lines index.diff work.diff)"
}

# The clones' state: HEAD on main at COMMIT, the origin URL, a clean work
# tree.
cloned_at() {
  local clone=$1 commit=$2 url=$3
  [ "$(git -C "$clone" symbolic-ref HEAD)|$(id_of "$clone" HEAD)|$(git -C "$clone" remote get-url origin)" = \
    "refs/heads/main|$commit|$url" ] && [ -z "$(status_of "$clone")" ]
}

# GITFN_CLONE and GIT_CLONE, GITFN_PUSH and GIT_PUSH, GIT_FETCH, GITFN_PULL
# and GIT_PULL against one bare repository reached by a Windows path, by
# file:///Z:/... and over smart HTTP with Basic authentication (the
# password in the host's encoded form), with the clones named by full and
# by relative paths, into folders whose parents are missing (libgit2 makes
# them only at '/'). git2.dll's libgit2 checks certificates through
# WinHTTP against Windows' own store: a certificate file is refused, with
# libgit2's error, and the call goes on.
road_remote() {
  local r=$scratch/remote
  local served=$r/served origin=$r/served/origin.git
  mkdir -p "$served"
  make_repository "$r/seed"
  git clone -q --bare "$r/seed" "$origin"
  start_http_server "$served" || return
  local http=${http_url}origin.git
  local password
  password="VYNPW:$(printf '%s' "$http_password" | base64)"
  local first
  first=$(id_of "$origin" main)

  calls remote_clone <<CALLS
GITFN_CLONE '$(win "$origin")' '$(win "$r/missing/by-path")'
GIT_CLONE 'file:///Z:$origin' 'remote\made\by-file-url'
GITFN_CLONE '$http' 'remote\over-http' '$http_user' '$password'
GIT_CLONE '$http' 'remote\refused' '$http_user' 'wrong'
CALLS
  expect remote_clone <<EXPECTED
> GITFN_CLONE '$(win "$origin")' '$(win "$r/missing/by-path")'
= 0
> GIT_CLONE 'file:///Z:$origin' 'remote\made\by-file-url'
= 0
> GITFN_CLONE '$http' 'remote\over-http' '$http_user' '$password'
= 0
> GIT_CLONE '$http' 'remote\refused' '$http_user' 'wrong'
error: Failed to authenticate with the remote repository.
= -3
EXPECTED
  check "clone: by a Windows path, into missing folders" cloned_at "$r/missing/by-path" "$first" "$(win "$origin")"
  check "clone: by file:///Z:/..." cloned_at "$r/made/by-file-url" "$first" "file:///Z:$origin"
  check "clone: over HTTP" cloned_at "$r/over-http" "$first" "$http"
  check "clone: a refused password leaves no clone" gone "$r/refused"

  commit_file "$r/missing/by-path" dir/pushed.txt "pushed" "pushed by path"
  local by_path
  by_path=$(id_of "$r/missing/by-path" HEAD)
  calls remote_push_fetch <<CALLS
GITFN_PUSH '$(win "$r/missing/by-path")'
GIT_FETCH 'remote\made\by-file-url'
GIT_FETCH 'remote\over-http' '$http_user' '$password' '' '' 'refs/heads/main' '$(win "$scratch/http/ca.crt")'
CALLS
  expect remote_push_fetch <<EXPECTED
> GITFN_PUSH '$(win "$r/missing/by-path")'
note: Push successful!
= 0
> GIT_FETCH 'remote\made\by-file-url'
note: Fetch successful!
= 0
> GIT_FETCH 'remote\over-http' '$http_user' '$password' '' '' 'refs/heads/main' '$(win "$scratch/http/ca.crt")'
error: Return code from GIT is (16). TLS backend doesn't support certificate locations
note: Fetch successful!
= 0
EXPECTED
  check "push by path: origin's main is the pushed commit" test "$(id_of "$origin" main)" = "$by_path"
  check "fetch by file:///Z:/...: origin/main is the pushed commit, HEAD stays" \
    test "$(id_of "$r/made/by-file-url" origin/main)|$(id_of "$r/made/by-file-url" HEAD)" = "$by_path|$first"
  check "fetch over HTTP of one branch: FETCH_HEAD names the pushed commit, HEAD stays" \
    test "$(id_of "$r/over-http" FETCH_HEAD)|$(id_of "$r/over-http" HEAD)" = "$by_path|$first"

  calls remote_pull <<CALLS
GITFN_PULL '$(win "$r/made/by-file-url")'
GIT_PULL 'remote\over-http' '$http_user' '$password'
GIT_PULL 'remote\over-http' '$http_user' '$password'
CALLS
  expect remote_pull <<EXPECTED
> GITFN_PULL '$(win "$r/made/by-file-url")'
note: Head has successfully been fastforwarded.
= 0
> GIT_PULL 'remote\over-http' '$http_user' '$password'
note: Head has successfully been fastforwarded.
= 0
> GIT_PULL 'remote\over-http' '$http_user' '$password'
note: Repository is already up-to-date.
= 1
EXPECTED
  check "pull by file:///Z:/..." cloned_at "$r/made/by-file-url" "$by_path" "file:///Z:$origin"
  check "pull over HTTP" cloned_at "$r/over-http" "$by_path" "$http"

  commit_file "$r/over-http" dir/over-http.txt "over HTTP" "pushed over HTTP"
  local over_http
  over_http=$(id_of "$r/over-http" HEAD)
  uploads_with_length on
  calls remote_over_http <<CALLS
GIT_PUSH 'remote\over-http' '$http_user' 'wrong'
GITFN_PUSH '$(win "$r/over-http")' '$http_user' '$password'
CALLS
  uploads_with_length off
  expect remote_over_http <<EXPECTED
> GIT_PUSH 'remote\over-http' '$http_user' 'wrong'
error: Failed to authenticate with the remote repository.
= -3
> GITFN_PUSH '$(win "$r/over-http")' '$http_user' '$password'
note: Push successful!
= 0
EXPECTED
  check "push over HTTP: origin's main is the pushed commit" test "$(id_of "$origin" main)" = "$over_http"

  commit_file "$r/missing/by-path" dir/local.txt "local" "local change"
  local local_change
  local_change=$(id_of "$r/missing/by-path" HEAD)
  calls remote_merge <<CALLS
GITFN_PULL 'remote\missing\by-path'
CALLS
  expect remote_merge <<EXPECTED
> GITFN_PULL 'remote\missing\by-path'
note: Merge 'FETCH_HEAD' into current branch 'main' successful.
= 0
EXPECTED
  check "pull by path: a merge commit of the local commit and origin's" \
    test "$(git -C "$r/missing/by-path" log -1 --format=%P main)" = "$local_change $over_http"
  check "pull by path: the work tree holds both sides" \
    test "$(cat "$r/missing/by-path/dir/local.txt" "$r/missing/by-path/dir/over-http.txt")" = "$(lines local "over HTTP")"
  stop_http_server
}

ROADS=(
  road_version
  road_delete_repository
  road_delete_held
  road_init_repository
  road_remote_and_stash
  road_staging
  road_commit
  road_branches
  road_merge
  road_reset
  road_long_paths
  road_stash_apply_and_drop
  road_status_list
  road_commit_log
  road_diff_list
  road_single_file_diff
  road_remote
)

for road in "${ROADS[@]}"; do
  "$road"
done
report_checks
