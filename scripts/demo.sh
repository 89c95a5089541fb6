#!/bin/sh
# The main job of `make demo`: on the state root ($QUORLEN_ROOT, or the
# default one) it installs the default printer on first use, shows its
# configuration and the job the rendering driver derives for it.
set -eu
build=${1:-build}
q="$build/bin/quorlen"
printer=${QUORLEN_DEMO_PRINTER:-Quorlen}

echo "== Folders"
"$q" paths
echo
if "$q" printer show "$printer" >/dev/null 2>&1; then
  echo "== Printer \"$printer\" is installed"
else
  echo "== Installing the default printer \"$printer\""
  "$q" printer add "$printer"
fi
echo
echo "== Configuration of \"$printer\""
"$q" printer show "$printer"
echo
echo "== Job description: default settings"
"$q" job describe --printer "$printer"
echo
echo "== Job description: 2-up, duplex, 3 collated copies"
"$q" job describe --printer "$printer" NUP=2 dmDuplex=2 dmCopies=3 dmCollate=1 | \
  grep -E '^(NUP|DuplexEnable|DuplexMode|cCopies|epPageCollate|fMySpool) ='
