#!/usr/bin/env bash
# Installs the Debian packages of a profile:
#   install-deps.sh run    building the product and running it (make run)
#   install-deps.sh test   the above, and building and running every test and
#                          benchmark (clang with its libFuzzer runtime and
#                          llvm's symbolizer: the fuzz targets; Node.js and
#                          npm: the browser tests) - the default
#   install-deps.sh art    the manual art tool (python3 art/make_art.py)
# Only packages that ship no system service of their own are used for the
# network tools (dhcpcd-base, dnsmasq-base), so nothing starts on this
# machine's own interfaces. NetworkManager (network-manager, libnm-dev) is
# needed by the adapter services' NetworkManager way and the sandbox's
# NetworkManager mode, where it runs only inside the sandbox's namespaces:
# it is installed with a policy-rc.d that forbids starting any service, and
# afterwards no NetworkManager may run in this machine's own namespace.
set -euo pipefail

profile=${1:-test}

RUN_PACKAGES=(
  # (GoogleTest too: configuring the build looks for it)
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest
  libnl-3-dev libnl-route-3-dev
  libsodium-dev
  libglib2.0-dev libglib2.0-bin gsettings-desktop-schemas
  libboost-dev nlohmann-json3-dev
  iproute2 dhcpcd-base dnsmasq-base procps
  network-manager libnm-dev dbus-daemon util-linux
  # a browser for the page, and the faces it draws with
  chromium fonts-noto-cjk fonts-noto-cjk-extra fonts-wqy-zenhei
)
TEST_PACKAGES=(
  nodejs
  python3
  clang libclang-rt-14-dev llvm
  # the manual page, the Debian package and its install test
  help2man dpkg-dev desktop-file-utils debootstrap man-db
)
ART_PACKAGES=(python3 python3-pil fonts-noto-cjk)

case "$profile" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  art) PACKAGES=("${ART_PACKAGES[@]}") ;;
  *)
    echo "usage: install-deps.sh [run|test|art]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js usually comes with the machine (with npm); Debian's own nodejs
# (18, which the browser tests support) needs its npm package beside it.
if [ "$profile" = test ] && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

# Pids of NetworkManager processes whose network namespace is this
# machine's own (this script's); those of sandboxes are left out.
machine_nm_pids() {
  local own p
  own=$(stat -L -c %i /proc/self/ns/net)
  for p in $(pgrep -x NetworkManager || true); do
    [ "$(stat -L -c %i "/proc/$p/ns/net" 2>/dev/null)" = "$own" ] && echo "$p"
  done
  return 0
}

check_no_machine_nm() {
  local pids
  pids=$(machine_nm_pids)
  if [ -n "$pids" ]; then
    echo "install-deps: NetworkManager runs in this machine's own namespace (pids: $pids)" >&2
    return 1
  fi
  return 0
}

if [ ${#missing[@]} -eq 0 ]; then
  # Nothing installed now: a NetworkManager of the machine's own is the
  # machine's business, named but left alone.
  check_no_machine_nm || echo "install-deps: (not started by this script; left alone)" >&2
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive

# No service may start during the install (network-manager's would manage
# this machine's interfaces): a policy-rc.d that refuses every start is put
# in place unless one is there already, and taken away afterwards.
nm_before=$(machine_nm_pids)
POLICY=/usr/sbin/policy-rc.d
policy_ours=0
if [ ! -e "$POLICY" ]; then
  printf '#!/bin/sh\n# velk install-deps: no service starts during the install\nexit 101\n' |
    $SUDO tee "$POLICY" >/dev/null
  $SUDO chmod 0755 "$POLICY"
  policy_ours=1
fi
remove_policy() {
  if [ "$policy_ours" = 1 ] && grep -q 'velk install-deps' "$POLICY" 2>/dev/null; then
    $SUDO rm -f "$POLICY"
  fi
}
trap remove_policy EXIT
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
remove_policy
trap - EXIT

# Should the install have started NetworkManager all the same, it is stopped
# and disabled; one that ran before the install is the machine's and stays.
for p in $(machine_nm_pids); do
  case " $nm_before " in *" $p "*) continue ;; esac
  echo "install-deps: the install started NetworkManager (pid $p); stopping it" >&2
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
    $SUDO systemctl stop NetworkManager.service || true
    $SUDO systemctl disable NetworkManager.service || true
  fi
  $SUDO kill -TERM "$p" 2>/dev/null || true
done
if [ -z "$nm_before" ]; then
  for _ in $(seq 1 100); do
    [ -z "$(machine_nm_pids)" ] && break
    sleep 0.1
  done
  check_no_machine_nm
fi
