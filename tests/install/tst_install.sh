#!/usr/bin/env bash
# cmake --install into a DESTDIR, then the main job from there, build and source out of reach.
# Usage: tst_install.sh BUILD SOURCE CMAKE
set -euo pipefail
build=$1
source=$2
cmake=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/unreachable.sh"

work=$(mktemp -d /tmp/ntr-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/root "$cmake" --install "$build" --prefix /usr --strip >/dev/null
no_build_paths "$work/root" "$build" "$source"
cp "$here/installedbatch.sh" "$work/"
run_without "$build" "$source" -- bash "$work/installedbatch.sh" "$work/root" "$work"
