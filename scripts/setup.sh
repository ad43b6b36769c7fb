#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Idempotent and
# non-interactive; uses sudo when not run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    nlohmann-json3-dev libeigen3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
    fonts-play fonts-ipaexfont-gothic
    clang libclang-rt-14-dev
    jalv jackd2 jack-tools lilv-utils libjack-jackd2-dev
    xvfb xauth xdotool openbox x11-utils
    python3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all ${#packages[@]} packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable real-time priority; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
