#!/bin/sh
# quorlen server's DNS-SD inside a network namespace of its own: a veth pair
# with both ends in the namespace, a dbus-daemon and an avahi-daemon whose
# /run is a tmpfs of a private mount namespace, so neither the machine's
# interfaces nor its avahi see anything. Prints avahi-browse's answers for
# _ipp._tcp and its _print subtype; exit 77 when it cannot be set up here.
# Usage: dnssd_netns.sh QUORLEN DIR PORT NAMESPACE TRIES [SERVER OPTION]...
# (TRIES: browses, 0.2 s apart, waiting for the printer to be announced)
set -u
quorlen=$1 dir=$2 port=$3 ns=$4 tries=$5

if [ "${QL_INSIDE:-}" != 1 ]; then
  command -v avahi-daemon >/dev/null && command -v avahi-browse >/dev/null && command -v dbus-daemon >/dev/null \
    || { echo "avahi-daemon, avahi-browse or dbus-daemon is not installed"; exit 77; }
  ip netns add "$ns" 2>/dev/null || { echo "ip netns add is not allowed here"; exit 77; }
  trap 'ip netns del "$ns"' EXIT
  ip netns exec "$ns" ip link set lo up
  ip netns exec "$ns" ip link add qla type veth peer name qlb || { echo "no veth pair in the namespace"; exit 77; }
  ip netns exec "$ns" ip addr add 10.231.0.1/24 dev qla
  ip netns exec "$ns" ip addr add 10.231.0.2/24 dev qlb
  ip netns exec "$ns" ip link set qla up multicast on
  ip netns exec "$ns" ip link set qlb up multicast on
  QL_INSIDE=1 ip netns exec "$ns" unshare -m --propagation private "$0" "$@"
  exit $?
fi

# Inside: a private /run for the bus socket and avahi's pid and socket.
mount -t tmpfs tmpfs /run || { echo "no private /run"; exit 77; }
mkdir -p /run/dbus /run/avahi-daemon
cat > "$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat > "$dir/avahi.conf" <<CONF
[server]
host-name=quorlen-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=qla,qlb
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
pids=
trap 'kill $pids 2>/dev/null; wait' EXIT
dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
pids="$pids $!"
i=0; while [ ! -S /run/dbus/system_bus_socket ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done
avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits >"$dir/avahi.log" 2>&1 &
pids="$pids $!"
i=0; while ! avahi-browse -atp >/dev/null 2>&1 && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done
shift 5
"$quorlen" server --listen "127.0.0.1:$port" --log "$dir/server.log" --log-level debug "$@" &
pids="$pids $!"
# Wait for the registration to be announced, then answer.
i=0
while [ $i -lt "$tries" ]; do
  out=$(avahi-browse -rtp _print._sub._ipp._tcp 2>/dev/null)
  case $out in *"="*) break ;; esac
  sleep 0.2; i=$((i+1))
done
echo "== _print._sub._ipp._tcp"
echo "$out"
echo "== _ipp._tcp"
avahi-browse -rtp _ipp._tcp 2>/dev/null
