#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need
# (clang with its libFuzzer runtime and llvm's symbolizer: the fuzz targets).
# Only packages that ship no system service of their own are used for the
# network tools (dhcpcd-base, dnsmasq-base), so nothing starts on this
# machine's own interfaces.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libnl-3-dev libnl-route-3-dev
  libsodium-dev
  libglib2.0-dev libglib2.0-bin gsettings-desktop-schemas
  libboost-dev nlohmann-json3-dev
  iproute2 dhcpcd-base dnsmasq-base procps
  chromium fonts-noto-cjk fonts-noto-cjk-extra fonts-wqy-zenhei
  nodejs
  python3 python3-pil
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js usually comes with the machine (with npm); Debian's own nodejs
# needs its npm package beside it.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
