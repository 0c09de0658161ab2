#!/usr/bin/env bash
# Builds, removes and sweeps the throw-away network in which the adapter
# services are tried and tested. Nothing here touches this machine's own
# interfaces, routes or resolver: every link is created inside namespaces
# of our own, dnsmasq runs inside one of them, and all files go to STATEDIR.
#
# velk-client and the tests build the same network in-process
# (host/sandbox/SandboxNet.cpp, over rtnetlink, with velk-sandbox-keeper as
# the keeper); this script is the same thing by hand, with a keeper of its
# own, and the sweep of run-tests.sh. Both
# write the same marker, so each takes down what the other built, and
# tests/integration/adapters/SandboxNetTest.cpp checks that both build the
# same network.
#
#   sandbox-net.sh up NAME STATEDIR [OWNER_PID]
#   sandbox-net.sh down NAME
#   sandbox-net.sh sweep
#   sandbox-net.sh keep NAME      (descriptor 3: the owner's pipe)
#
# Layout of sandbox NAME:
#   NAME-pc    the computer whose adapters the product shows
#                eth0  192.168.77.10/24, default gateway 192.168.77.1
#                eth1  no address; DHCP is served on its LAN
#                eth2  switched off (link down), no address
#   NAME-lan   the two LANs: bridge br0 (192.168.77.1/24, eth0's and eth2's
#              LAN) and bridge br1 (192.168.88.1/24, eth1's LAN, dnsmasq
#              handing out 192.168.88.100-150, router and DNS 192.168.88.1)
#   NAME-peer  another machine on br0's LAN that owns 192.168.77.50
#
# Each namespace's loopback link carries the marker
#   "velk-sandbox name=NAME owner=PID start=TICKS created=0|1 state=STATEDIR"
# as its alias, so that sweep can tell our namespaces from anyone else's and
# remove those whose owner process is gone. OWNER_PID defaults to the
# caller (the parent of this script).
#
# keep waits until descriptor 3 (a pipe whose write end only the owner
# holds) reaches its end: when the owner ends without having written
# "done" (it was killed), the sandbox is taken down at once, with the state
# directory that up created for it.
set -Eeuo pipefail
export LC_ALL=C
PATH=/usr/sbin:/usr/bin:/sbin:/bin

IP=$(command -v ip || true)
DNSMASQ=$(command -v dnsmasq || true)
UNSHARE=$(command -v unshare || true)
MARK=velk-sandbox
SELF_CHAIN=""
NAMESPACES=(pc peer lan)

die() { echo "sandbox-net: $*" >&2; exit 1; }

usage() {
  cat >&2 <<'EOF'
usage: sandbox-net.sh up NAME STATEDIR [OWNER_PID]
       sandbox-net.sh down NAME
       sandbox-net.sh sweep
       sandbox-net.sh keep NAME   (descriptor 3: the owner's pipe)
NAME: 1 to 12 characters of a-z, 0-9 and "-".
EOF
  exit 2
}

check_name() {
  [[ "$1" =~ ^[a-z0-9-]{1,12}$ ]] || die "invalid sandbox name '$1' (1-12 of a-z 0-9 -)"
}

ns_exists() { [ -e "/run/netns/$1" ]; }

# True inside a user namespace that maps less than every user (velk-client
# --sandbox run by an ordinary user maps only root, to that user).
in_user_ns() {
  local inner outer count
  read -r inner outer count < /proc/self/uid_map || return 1
  [ "$inner $outer $count" != "0 0 4294967295" ]
}

# ip netns add returns to the caller's network namespace when done. From a
# user namespace of an ordinary user the machine's namespace cannot be
# entered again (it belongs to the initial user namespace), so ip is called
# from a throw-away network namespace that ends with it.
netns_add() {
  if in_user_ns; then "$UNSHARE" --net -- "$IP" netns add "$1"; else "$IP" netns add "$1"; fi
}

# Start time of a process in clock ticks (field 22 of /proc/PID/stat), empty
# when the process does not exist.
start_time() {
  local s
  s=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  s=${s##*) }
  # shellcheck disable=SC2086
  set -- $s
  echo "${20}"
}

# The marker of a namespace, or nothing.
marker_of() {
  local line
  line=$("$IP" -n "$1" -o link show lo 2>/dev/null) || return 0
  case "$line" in
    *"alias $MARK "*) echo "${line##*alias }" ;;
  esac
}

# Value of key $2 in marker $1 (the state path is last and may hold blanks).
marker_get() {
  local m=" $1" key=$2
  case "$key" in
    state) [[ "$m" == *" state="* ]] && echo "${m#* state=}" ;;
    *) [[ "$m" =~ \ $key=([^ ]*) ]] && echo "${BASH_REMATCH[1]}" ;;
  esac
  return 0
}

owner_alive() {
  local m=$1 pid start
  pid=$(marker_get "$m" owner)
  start=$(marker_get "$m" start)
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ -n "$start" ] && [ "$(start_time "$pid")" = "$start" ]
}

# Pids of this script and all its ancestors: never killed, even when one of
# them (the owner) has a thread inside the sandbox.
ancestors() {
  local p=$$ pp
  while [ -n "$p" ] && [ "$p" -gt 1 ]; do
    echo "$p"
    pp=$(awk '/^PPid:/ {print $2}' "/proc/$p/status" 2>/dev/null || true)
    [ "$pp" = "$p" ] && break
    p=$pp
  done
}

# True when process $1 is gone or descends from this script (our own
# pipelines, when the caller's thread sits inside the sandbox and we
# inherited its namespace).
ours_or_gone() {
  local p=$1 pp
  [ -r "/proc/$p/status" ] || return 0
  while [ -n "$p" ] && [ "$p" -gt 1 ]; do
    [ "$p" = "$$" ] && return 0
    pp=$(awk '/^PPid:/ {print $2}' "/proc/$p/status" 2>/dev/null || true)
    [ -n "$pp" ] || return 0
    [ "$pp" = "$p" ] && break
    p=$pp
  done
  return 1
}

# Processes whose network namespace is namespace $1 (one stat for all).
procs_in_ns() {
  local ino i n p
  ino=$(stat -L -c %i "/run/netns/$1" 2>/dev/null) || return 0
  [ -n "$SELF_CHAIN" ] || SELF_CHAIN=" $(ancestors | tr '\n' ' ') "
  stat -L -c '%i %n' /proc/[0-9]*/ns/net 2>/dev/null | while read -r i n; do
    [ "$i" = "$ino" ] || continue
    p=${n#/proc/}
    p=${p%/ns/net}
    [[ "$SELF_CHAIN" == *" $p "* ]] && continue
    ours_or_gone "$p" && continue
    echo "$p"
  done
  return 0
}

kill_ns_procs() {
  local ns=$1 pids i
  pids=$(procs_in_ns "$ns")
  [ -z "$pids" ] && return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  for i in $(seq 1 60); do
    pids=$(procs_in_ns "$ns")
    [ -z "$pids" ] && return 0
    sleep 0.05
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
  for i in $(seq 1 40); do
    [ -z "$(procs_in_ns "$ns")" ] && return 0
    sleep 0.05
  done
  echo "sandbox-net: processes left in $ns: $(procs_in_ns "$ns" | tr '\n' ' ')" >&2
}

do_down() {
  local name=$1 s ns
  check_name "$name"
  for s in "${NAMESPACES[@]}"; do
    ns="$name-$s"
    ns_exists "$ns" || continue
    # Only namespaces that we built ourselves.
    if [ -z "$(marker_of "$ns")" ]; then
      echo "sandbox-net: $ns carries no sandbox marker, left alone" >&2
      continue
    fi
    kill_ns_procs "$ns"
    "$IP" netns del "$ns" 2>/dev/null || echo "sandbox-net: could not delete $ns" >&2
  done
  return 0
}

nsx() { "$IP" netns exec "$@"; }

do_up() {
  local name=$1 state=$2 owner=$3 start created=0 s ns m marker
  check_name "$name"
  [[ "$state" == /* ]] || die "state directory must be an absolute path: '$state'"
  [[ "$state" != *$'\n'* && "$state" != *"/../"* && "$state" != *"/.." ]] || die "invalid state directory"
  [ ${#state} -le 180 ] || die "state directory path too long (at most 180 bytes)"
  [[ "$owner" =~ ^[0-9]+$ ]] || die "invalid owner pid '$owner'"
  start=$(start_time "$owner")
  [ -n "$start" ] || die "owner process $owner does not exist"
  [ -n "$IP" ] || die "ip (iproute2) not found"
  [ -n "$DNSMASQ" ] || die "dnsmasq not found (package dnsmasq-base)"
  [ -n "$UNSHARE" ] || die "unshare not found (package util-linux)"
  [ "$(id -u)" -eq 0 ] || die "must run as root"

  for s in "${NAMESPACES[@]}"; do
    ns="$name-$s"
    ns_exists "$ns" || continue
    m=$(marker_of "$ns")
    [ -n "$m" ] || die "namespace $ns exists and is not a sandbox of ours"
    if owner_alive "$m"; then
      die "sandbox $name is in use by process $(marker_get "$m" owner)"
    fi
  done
  do_down "$name"

  if [ ! -d "$state" ]; then
    mkdir -p -m 0700 -- "$state"
    created=1
  fi
  marker="$MARK name=$name owner=$owner start=$start created=$created state=$state"

  trap 'echo "sandbox-net: building $name failed, removing it" >&2; do_down "$name"' ERR

  for s in lan pc peer; do
    ns="$name-$s"
    netns_add "$ns"
    "$IP" -n "$ns" link set lo alias "$marker"
    "$IP" -n "$ns" link set lo up
    # IPv4 only: no router solicitations or duplicate address detection noise.
    nsx "$ns" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 >/dev/null
  done
  local pc="$name-pc" lan="$name-lan" peer="$name-peer"

  # The two LANs with the gateways.
  "$IP" -n "$lan" link add br0 address 02:00:76:00:00:01 type bridge forward_delay 0 stp_state 0
  "$IP" -n "$lan" link add br1 address 02:00:76:00:00:02 type bridge forward_delay 0 stp_state 0
  "$IP" -n "$lan" addr add 192.168.77.1/24 brd + dev br0
  "$IP" -n "$lan" addr add 192.168.88.1/24 brd + dev br1
  "$IP" -n "$lan" link set br0 up
  "$IP" -n "$lan" link set br1 up

  # The computer's adapters, each wired to a port of a LAN.
  "$IP" -n "$pc" link add eth0 address 02:00:76:00:00:10 type veth peer name pc0 netns "$lan"
  "$IP" -n "$pc" link add eth1 address 02:00:76:00:00:11 type veth peer name pc1 netns "$lan"
  "$IP" -n "$pc" link add eth2 address 02:00:76:00:00:12 type veth peer name pc2 netns "$lan"
  "$IP" -n "$lan" link set pc0 master br0 up
  "$IP" -n "$lan" link set pc1 master br1 up
  "$IP" -n "$lan" link set pc2 master br0 up
  "$IP" -n "$pc" addr add 192.168.77.10/24 brd + dev eth0
  "$IP" -n "$pc" link set eth0 up
  "$IP" -n "$pc" route add default via 192.168.77.1 dev eth0
  "$IP" -n "$pc" link set eth1 up
  "$IP" -n "$pc" link set eth2 down

  # The other machine that owns the conflicting address.
  "$IP" -n "$peer" link add eth0 address 02:00:76:00:00:50 type veth peer name peer0 netns "$lan"
  "$IP" -n "$lan" link set peer0 master br0 up
  "$IP" -n "$peer" addr add 192.168.77.50/24 brd + dev eth0
  "$IP" -n "$peer" link set eth0 up
  "$IP" -n "$peer" route add default via 192.168.77.1 dev eth0

  # Files of the sandbox.
  mkdir -p -m 0700 -- "$state/app" "$state/gsettings"
  : > "$state/resolv.conf"
  : > "$state/dnsmasq.leases"
  printf 'name=%s\nowner=%s\nstart=%s\ncreated=%s\n' "$name" "$owner" "$start" "$created" > "$state/sandbox.owner"

  # dnsmasq drops root for "nobody" and the group "dip" by default. In a user
  # namespace of an ordinary user no other user or group exists and
  # setgroups() is refused: there it stays (that user's) root, and an empty
  # --group leaves its group alone.
  local -a drop=()
  if in_user_ns; then drop=(--user=root --group=); fi

  # DHCP for eth1's LAN. No DNS service (port 0): the DNS server is only
  # handed out as an option. Runs inside the LAN namespace and only on br1.
  nsx "$lan" "$DNSMASQ" "${drop[@]}" \
    --conf-file=/dev/null --no-resolv --no-hosts --port=0 \
    --interface=br1 --except-interface=lo --bind-dynamic \
    --dhcp-range=192.168.88.100,192.168.88.150,255.255.255.0,1h \
    --dhcp-option=option:router,192.168.88.1 \
    --dhcp-option=option:dns-server,192.168.88.1 \
    --dhcp-authoritative --no-ping \
    --dhcp-leasefile="$state/dnsmasq.leases" \
    --pid-file="$state/dnsmasq.pid" \
    --log-facility="$state/dnsmasq.log" --log-dhcp
  trap - ERR
}

# Takes sandbox $1 (marker $2) down, and with it the state directory that
# up created for it.
remove_sandbox() {
  local base=$1 m=$2 state created
  state=$(marker_get "$m" state)
  created=$(marker_get "$m" created)
  do_down "$base"
  if [ "$created" = 1 ] && [[ "$state" == /?* ]] && [ -f "$state/sandbox.owner" ] &&
     grep -qx "name=$base" "$state/sandbox.owner"; then
    rm -rf -- "$state"
  fi
}

# The marker of sandbox $1, from the first of its namespaces that has one.
marker_of_sandbox() {
  local s m
  for s in "${NAMESPACES[@]}"; do
    m=$(marker_of "$1-$s")
    [ -n "$m" ] && { echo "$m"; return 0; }
  done
  return 0
}

do_keep() {
  local name=$1 word="" m="" kept
  check_name "$name"
  [ -n "$IP" ] || die "ip (iproute2) not found"
  # Stop signals are for the owner; the keeper follows it.
  trap '' INT TERM HUP QUIT
  # The owner it keeps the sandbox for: should the sandbox be gone and a
  # new one of the same name belong to someone else by the time the owner
  # dies, that one is left alone.
  kept=$(marker_of_sandbox "$name")
  read -r -u 3 word || true
  exec 3<&-
  [ "$word" = "done" ] && return 0
  m=$(marker_of_sandbox "$name")
  [ -n "$m" ] || return 0
  [ "$(marker_get "$m" name)" = "$name" ] || return 0
  [ -z "$kept" ] ||
    [ "$(marker_get "$m" owner) $(marker_get "$m" start)" = "$(marker_get "$kept" owner) $(marker_get "$kept" start)" ] ||
    return 0
  echo "sandbox-net: the owner of $name is gone, removing it" >&2
  remove_sandbox "$name" "$m"
}

do_sweep() {
  local line ns m base removed=0
  [ -n "$IP" ] || die "ip (iproute2) not found"
  while read -r line; do
    ns=${line%% *}
    [[ "$ns" =~ ^([a-z0-9-]{1,12})-(pc|peer|lan)$ ]] || continue
    base=${BASH_REMATCH[1]}
    ns_exists "$ns" || continue
    m=$(marker_of "$ns")
    [ -n "$m" ] || continue
    [ "$(marker_get "$m" name)" = "$base" ] || continue
    owner_alive "$m" && continue
    echo "sandbox-net: removing $base (owner $(marker_get "$m" owner) is gone)" >&2
    remove_sandbox "$base" "$m"
    removed=$((removed + 1))
  done < <("$IP" netns list 2>/dev/null)
  return 0
}

[ $# -ge 1 ] || usage
cmd=$1; shift
case "$cmd" in
  up)
    [ $# -ge 2 ] && [ $# -le 3 ] || usage
    do_up "$1" "$2" "${3:-$PPID}"
    ;;
  down)
    [ $# -eq 1 ] || usage
    do_down "$1"
    ;;
  sweep)
    [ $# -eq 0 ] || usage
    do_sweep
    ;;
  keep)
    [ $# -eq 1 ] || usage
    do_keep "$1"
    ;;
  *) usage ;;
esac
