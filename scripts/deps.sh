#!/bin/sh
# Installs the Debian packages the build and tests need, only those missing.
# Idempotent: a machine that has everything runs no apt-get at all.
set -eu
pkgs="cmake ninja-build g++ make pkg-config libsqlite3-dev libgtest-dev libgmock-dev
libbenchmark-dev libjbig-dev libssl-dev libpng-dev libjpeg-dev libfreetype-dev
libfontconfig-dev libpixman-1-dev iproute2 libusb-1.0-0-dev libsnmp-dev snmpd python3 libicu-dev"
# pbmtojbg, the reference of the page encoding benchmark; Ghostscript renders
# the pages of the print benchmark's reference route and converts PostScript
# documents for printing
pkgs="$pkgs jbigkit-bin ghostscript"
# The engine's paths: cairo scan-converts them into 1-bit masks.
pkgs="$pkgs libcairo2-dev"
case "${1:-}" in
  fuzz) pkgs="$pkgs clang libclang-rt-14-dev" ;;
esac
# Text watermarks: Pango with cairo and fontconfig, and the fonts the tests draw with.
pkgs="$pkgs libpango1.0-dev fonts-dejavu-core fonts-wqy-microhei"
# Printing documents: PDF pages through Poppler with cairo.
pkgs="$pkgs libpoppler-glib-dev"
# The desktop host's windows: GTK 3; its tests run under their own X server
# and click through it.
pkgs="$pkgs libgtk-3-dev xvfb xdotool"
# The status monitor on a desktop: its tray icon (StatusNotifier) and the
# notification of each new printer error.
pkgs="$pkgs libayatana-appindicator3-dev libnotify-dev"
# Its tests give it a session bus of their own.
pkgs="$pkgs dbus-daemon"
# The printer application: PAPPL; its tests run CUPS's ipptool and a cupsd
# of their own.
pkgs="$pkgs libpappl-dev cups-ipp-utils cups cups-client"
# Its DNS-SD test: an avahi-daemon of its own inside a network namespace.
pkgs="$pkgs avahi-daemon avahi-utils"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
