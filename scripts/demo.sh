#!/bin/sh
# The main job of `make demo`: on the state root ($QUORLEN_ROOT, or the
# default one) it starts the virtual printer on loopback, installs the
# default printer on it on first use, shows the printer's configuration and
# the job the rendering driver derives, then prints the example documents
# once plainly, once 2-up, two-sided with a text watermark, once 4-up with
# borders and once as a booklet, and says where the printed pages are.
set -eu
build=${1:-build}
q="$build/bin/quorlen"
examples="$build/examples"
printer=${QUORLEN_DEMO_PRINTER:-Quorlen}

echo "== Folders"
"$q" paths
root=$("$q" paths | sed -n 's/^state_root = //p')
pages="${root%/}/virtual-printer/pages"
echo

# The printer to print on: the default one, installed on the virtual
# printer on first use; when it prints elsewhere, a demo printer of its own.
port_of() { "$q" printer list | sed -n "s/^$1 = .*(\(.*\))\$/\1/p"; }
if ! "$q" printer show "$printer" >/dev/null 2>&1; then
  echo "== Installing the default printer \"$printer\" on the virtual printer"
  "$q" printer add "$printer" --port socket://127.0.0.1:9100 >/dev/null
  "$q" printer default >/dev/null 2>&1 || "$q" printer default "$printer"
else
  echo "== Printer \"$printer\" is installed"
fi
target="$printer"
case "$(port_of "$printer")" in
  socket://127.0.0.1:*) ;;
  *)
    target="Quorlen demo"
    "$q" printer show "$target" >/dev/null 2>&1 ||
      "$q" printer add "$target" --port socket://127.0.0.1:9100 >/dev/null
    echo "\"$printer\" prints elsewhere; the demo prints on \"$target\""
    ;;
esac
# The driver sets a raw TCP port to the printer's recorded number (printer
# data NetPort) at the start of every job; a printer installed by an older
# build may still carry its model's number: settle it before the virtual
# printer starts listening.
"$q" job describe --printer "$target" >/dev/null
uri=$(port_of "$target")
address=${uri#socket://}
echo

echo "== Starting the virtual printer on $address"
mkdir -p "$pages"
log=$(mktemp)
"$q" virtual-printer --listen "$address" --output "$pages" >"$log" 2>&1 &
vp=$!
trap 'kill "$vp" 2>/dev/null || true; rm -f "$log"' EXIT INT TERM
listening=""
for _ in $(seq 100); do
  listening=$(sed -n 's/^listening = //p' "$log")
  [ -n "$listening" ] && break
  kill -0 "$vp" 2>/dev/null || break
  sleep 0.1
done
if [ "$listening" != "$address" ]; then
  cat "$log" >&2
  echo "the virtual printer could not listen on $address (is another program using it?)" >&2
  exit 1
fi
control=$(sed -n 's/^control = //p' "$log")
echo "pages go to $pages"
echo

echo "== Configuration of \"$target\""
"$q" printer show "$target"
echo
echo "== Job description: 2-up, duplex, 3 collated copies"
"$q" job describe --printer "$target" NUP=2 dmDuplex=2 dmCopies=3 dmCollate=1 | \
  grep -E '^(NUP|DuplexEnable|DuplexMode|cCopies|epPageCollate|fMySpool) ='
echo

"$q" watermark show --printer "$target" Draft >/dev/null 2>&1 ||
  "$q" watermark add --printer "$target" --text DRAFT --name Draft >/dev/null

jobs_before=$("$q" virtual-printer state "$control" | sed -n 's/^jobs = //p')
printed=0
for doc in example.pdf example.png example.txt; do
  echo "== Printing $doc"
  "$q" print --printer "$target" "$examples/$doc"
  printed=$((printed + 1))
done
echo "== Printing example.pdf 2-up, two-sided, with the watermark \"Draft\""
if "$q" print --printer "$target" "$examples/example.pdf" \
  -o number-up=2 -o sides=two-sided-long-edge -o watermark=Draft; then
  printed=$((printed + 1))
else
  echo "(this job did not print: see the reason above)"
fi
echo "== Printing example.pdf 4-up (down, then right) with borders"
if "$q" print --printer "$target" "$examples/example.pdf" \
  -o number-up=4 -o number-up-layout=tblr -o page-border=single; then
  printed=$((printed + 1))
else
  echo "(this job did not print: see the reason above)"
fi
echo "== Printing example.pdf as a booklet: fold its sheets in the middle"
if "$q" print --printer "$target" "$examples/example.pdf" -o booklet=left; then
  printed=$((printed + 1))
else
  echo "(this job did not print: see the reason above)"
fi

# The printer decodes each job as it arrives; wait until it has them all.
want=$((${jobs_before:-0} + printed))
for _ in $(seq 300); do
  have=$("$q" virtual-printer state "$control" | sed -n 's/^jobs = //p')
  [ "${have:-0}" -ge "$want" ] && break
  sleep 0.1
done
echo
echo "== Printed pages (PNG, one file a page) and a summary per job in $pages"
ls -1 "$pages" | tail -n 30
