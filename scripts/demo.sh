#!/bin/sh
# The main job of `make demo`: sets up the state root (the default one, or
# $QUORLEN_ROOT) and shows what the driver set has there.
set -eu
build=${1:-build}
q="$build/bin/quorlen"
echo "== Quorlen driver set: state root and folders"
"$q" paths
