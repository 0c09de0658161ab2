#!/usr/bin/env bash
# Runs NetworkManager inside a sandbox built by sandbox-net.sh, so that the
# adapter services' NetworkManager way can be tried and tested. It never
# runs in this machine's own namespaces and never sees this machine's
# interfaces, resolver, hostname or files:
#   - network namespace NAME-pc (the sandbox's computer) only;
#   - a private mount namespace: a tmpfs over /run, /sys read-only, the
#     folders NetworkManager writes (/run/NetworkManager, /var/lib/
#     NetworkManager) bound to folders under STATEDIR/nm, /etc/resolv.conf
#     covered by a file of the sandbox, read-only;
#   - a private UTS namespace (it is told not to set the hostname anyway);
#   - a private dbus-daemon of type system on /run/dbus/system_bus_socket,
#     which is STATEDIR/nm/bus/system_bus_socket outside, with no service
#     activation at all;
#   - its own configuration (keyfile plugin, keyfiles and state file under
#     STATEDIR/nm, no-auto-default=*, resolver left to us: DNS is written to
#     STATEDIR/nm/run/resolv.conf only).
#
#   sandbox-nm.sh start NAME STATEDIR AUTH DEVICE...
#       AUTH: allow (every caller), root-only (callers other than root are
#       refused) or polkit (NetworkManager asks polkit, which the sandbox
#       does not run: callers other than root are refused with polkit's
#       reason). The DEVICEs are set managed once it runs.
#   sandbox-nm.sh stop STATEDIR
#   sandbox-nm.sh inner STATEDIR   (internal: runs in the private namespaces)
#
# Prints nothing on success; the bus address is
# unix:path=STATEDIR/nm/bus/system_bus_socket.
set -Eeuo pipefail
export LC_ALL=C
PATH=/usr/sbin:/usr/bin:/sbin:/bin

die() { echo "sandbox-nm: $*" >&2; exit 1; }

usage() {
  cat >&2 <<'EOF'
usage: sandbox-nm.sh start NAME STATEDIR allow|root-only|polkit DEVICE...
       sandbox-nm.sh stop STATEDIR
EOF
  exit 2
}

check_state() {
  [[ "$1" == /?* && "$1" != *$'\n'* && "$1" != *"/../"* && "$1" != *"/.." ]] ||
    die "invalid state directory '$1'"
  [ -f "$1/sandbox.owner" ] || die "$1 is not the state directory of a sandbox"
}

bus_env() { DBUS_SYSTEM_BUS_ADDRESS="unix:path=$1/nm/bus/system_bus_socket"; export DBUS_SYSTEM_BUS_ADDRESS; }

# nmcli, always on the sandbox's bus (never the machine's).
snm() {
  local state=$1
  shift
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$state/nm/bus/system_bus_socket" nmcli "$@"
}

# A process that has ended but not been reaped yet (a zombie) is gone.
alive() {
  local s
  [ -n "$1" ] && s=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  s=${s##*) }
  [ "${s%% *}" != Z ]
}

# True when process $1 runs and is this sandbox's: its command line names
# the state folder $2. A pid file can outlive its process, and on a busy
# machine the number soon belongs to someone else, who must not be killed.
ours() {
  local cmd
  alive "$1" || return 1
  cmd=$(tr '\0' ' ' < "/proc/$1/cmdline" 2>/dev/null) || return 1
  [[ " $cmd " == *" $2 "* || "$cmd" == *"$2/"* ]]
}

write_config() {
  local state=$1 auth=$2 nm=$1/nm polkit
  case "$auth" in
    allow) polkit=false ;;
    root-only) polkit=root-only ;;
    polkit) polkit=true ;;
    *) die "invalid AUTH '$auth' (allow, root-only or polkit)" ;;
  esac
  mkdir -p -m 0755 -- "$nm" "$nm/bus" "$nm/run" "$nm/lib" "$nm/conf.d" "$nm/system-conf.d"
  mkdir -p -m 0700 -- "$nm/connections"
  chmod 0755 "$nm/bus"
  : > "$nm/etc-resolv.conf"
  cat > "$nm/NetworkManager.conf" <<EOF
# NetworkManager of the sandbox (written by sandbox-nm.sh)
[main]
plugins=keyfile
no-auto-default=*
dns=default
rc-manager=unmanaged
hostname-mode=none
auth-polkit=$polkit
dhcp=internal
[keyfile]
path=$nm/connections
[logging]
level=INFO
[connectivity]
enabled=false
EOF
  cat > "$nm/dbus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<!-- The sandbox's system bus (written by sandbox-nm.sh): no activation. -->
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <pidfile>$nm/dbus.pid</pidfile>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <deny own="*"/>
  </policy>
  <policy user="root">
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

# Runs inside NAME-pc with private mount and UTS namespaces: mounts the
# sandbox's folders, starts the bus, then becomes NetworkManager.
do_inner() {
  local state=$1 nm=$1/nm i
  mount --make-rprivate /
  # The state folder may itself lie under /run: it is held open across the
  # tmpfs and bound back at its own path.
  exec 9<"$nm"
  mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs /run
  if [ ! -d "$nm/bus" ]; then
    mkdir -p -- "$nm"
    # (not canonicalised: the path would name the new, empty folder)
    mount --no-canonicalize --bind "/proc/$BASHPID/fd/9" "$nm"
  fi
  exec 9<&-
  mkdir -p /run/dbus /run/NetworkManager /run/udev
  mount --bind "$nm/bus" /run/dbus
  mount --bind "$nm/run" /run/NetworkManager
  # /var/lib/NetworkManager may not exist on the machine: then a tmpfs over
  # /var/lib holds the mount point (never created on the machine).
  if [ -d /var/lib/NetworkManager ]; then
    mount --bind "$nm/lib" /var/lib/NetworkManager
  else
    die "/var/lib/NetworkManager is missing (package network-manager)"
  fi
  mount --bind -o ro "$nm/etc-resolv.conf" /etc/resolv.conf
  mount -o remount,bind,ro /etc/resolv.conf
  # NetworkManager waits for udev on a writable /sys: read-only, it takes
  # the devices as they are.
  umount -l /sys 2>/dev/null || true
  mount -t sysfs -o ro,nosuid,nodev,noexec sysfs /sys
  hostname velk-sandbox 2>/dev/null || true

  dbus-daemon --config-file="$nm/dbus.conf" --fork >/dev/null 2>"$nm/dbus.log" ||
    die "dbus-daemon did not start (see $nm/dbus.log)"
  for i in $(seq 1 200); do
    [ -S /run/dbus/system_bus_socket ] && break
    sleep 0.02
  done
  exec NetworkManager --no-daemon --debug --config="$nm/NetworkManager.conf" \
    --config-dir="$nm/conf.d" --system-config-dir="$nm/system-conf.d" \
    --intern-config="$nm/lib/NetworkManager-intern.conf" \
    --state-file="$nm/lib/NetworkManager.state" \
    --pid-file="/run/NetworkManager/NetworkManager.pid" >>"$nm/NetworkManager.log" 2>&1
}

do_start() {
  local name=$1 state=$2 auth=$3 pid i dev out
  shift 3
  [[ "$name" =~ ^[a-z0-9-]{1,12}$ ]] || die "invalid sandbox name '$name'"
  check_state "$state"
  [ "$(id -u)" -eq 0 ] || die "must run as root"
  [ -e "/run/netns/$name-pc" ] || die "sandbox $name does not exist"
  command -v NetworkManager >/dev/null || die "NetworkManager not found (package network-manager)"
  command -v dbus-daemon >/dev/null || die "dbus-daemon not found (package dbus-daemon)"
  command -v nmcli >/dev/null || die "nmcli not found (package network-manager)"
  if [ -f "$state/nm/NetworkManager.pid" ] && ours "$(cat "$state/nm/NetworkManager.pid")" "$state"; then
    die "NetworkManager already runs in sandbox $name"
  fi
  write_config "$state" "$auth"
  rm -f -- "$state/nm/bus/system_bus_socket"
  # setsid: a terminal's signals are for the owner, not for these daemons.
  setsid ip netns exec "$name-pc" unshare --mount --uts --propagation private -- \
    /bin/bash "$0" inner "$state" </dev/null >/dev/null 2>>"$state/nm/start.log" &
  pid=$!
  echo "$pid" > "$state/nm/NetworkManager.pid"
  # Ready when NetworkManager answers on its bus.
  for i in $(seq 1 600); do
    alive "$pid" || die "NetworkManager ended at start: $(tail -n 5 "$state/nm/start.log" "$state/nm/NetworkManager.log" 2>/dev/null)"
    if out=$(snm "$state" -t -f RUNNING general status 2>/dev/null) && [ "$out" = running ]; then break; fi
    sleep 0.05
  done
  [ "$out" = running ] || die "NetworkManager did not answer in time"
  for dev in "$@"; do
    snm "$state" dev set "$dev" managed yes || die "cannot set $dev managed"
  done
  # Managed devices leave the state "unmanaged" shortly after.
  for dev in "$@"; do
    for i in $(seq 1 600); do
      out=$(snm "$state" -t -f GENERAL.STATE dev show "$dev" 2>/dev/null || true)
      [[ "$out" != *unmanaged* && -n "$out" ]] && break
      sleep 0.05
    done
  done
  # At the first start the sandbox's adapters get profiles that keep them
  # as sandbox-net.sh made them: eth0 fixed, eth1 by DHCP, eth2 switched off
  # (its profile brings the link up without an address). Later starts find
  # the profiles (and whatever was applied to them) in the keyfile folder.
  if [ -z "$(ls -A "$state/nm/connections")" ]; then
    local -a common=(type ethernet ipv6.method ignore)
    for dev in "$@"; do
      case "$dev" in
        eth0) snm "$state" con add "${common[@]}" ifname eth0 con-name sb-eth0 ipv4.method manual \
                ipv4.addresses 192.168.77.10/24 ipv4.gateway 192.168.77.1 >/dev/null &&
              snm "$state" con up sb-eth0 >/dev/null ;;
        eth1) snm "$state" con add "${common[@]}" ifname eth1 con-name sb-eth1 ipv4.method auto \
                ipv4.may-fail no >/dev/null &&
              snm "$state" --wait 30 con up sb-eth1 >/dev/null ;;
        eth2) snm "$state" con add "${common[@]}" ifname eth2 con-name sb-eth2 ipv4.method disabled \
                connection.autoconnect no >/dev/null ;;
      esac || die "cannot set up the profile of $dev"
    done
  else
    # NetworkManager takes a device that is set managed after its start as
    # it finds it ("connected externally"): the device's own profile (one
    # that connects by itself) is put back in force, as at a boot.
    local uuid auto ifname
    while IFS=: read -r uuid auto; do
      [ "$auto" = yes ] || continue
      ifname=$(snm "$state" -g connection.interface-name con show "$uuid" 2>/dev/null || true)
      for dev in "$@"; do
        [ "$ifname" = "$dev" ] || continue
        snm "$state" --wait 30 con up "$uuid" >/dev/null || echo "sandbox-nm: $dev: its profile did not come up" >&2
      done
    done < <(snm "$state" -t -f UUID,AUTOCONNECT con show)
  fi
}

do_stop() {
  local state=$1 pid dpid i
  check_state "$state"
  pid=$(cat "$state/nm/NetworkManager.pid" 2>/dev/null || true)
  dpid=$(cat "$state/nm/dbus.pid" 2>/dev/null || true)
  [[ "$pid" =~ ^[0-9]+$ ]] || pid=""
  [[ "$dpid" =~ ^[0-9]+$ ]] || dpid=""
  if ours "$pid" "$state"; then
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 1 200); do ours "$pid" "$state" || break; sleep 0.05; done
    ours "$pid" "$state" && kill -KILL "$pid" 2>/dev/null || true
  fi
  if ours "$dpid" "$state"; then
    kill -TERM "$dpid" 2>/dev/null || true
    for i in $(seq 1 100); do ours "$dpid" "$state" || break; sleep 0.05; done
    ours "$dpid" "$state" && kill -KILL "$dpid" 2>/dev/null || true
  fi
  rm -f -- "$state/nm/NetworkManager.pid" "$state/nm/dbus.pid"
  return 0
}

[ $# -ge 1 ] || usage
cmd=$1; shift
case "$cmd" in
  start) [ $# -ge 3 ] || usage; do_start "$@" ;;
  stop) [ $# -eq 1 ] || usage; do_stop "$1" ;;
  inner) [ $# -eq 1 ] || usage; do_inner "$1" ;;
  *) usage ;;
esac
