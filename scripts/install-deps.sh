#!/usr/bin/env bash
# Installs the Debian 12 packages that build, test and run meltova. Idempotent: does nothing when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libhts-dev samtools bcftools tabix libdeflate-dev liblz4-dev lz4 libxxhash-dev libmimalloc-dev
  zlib1g-dev libbz2-dev liblzma-dev libcurl4-gnutls-dev libtbb-dev
  libboost-math-dev libboost-stacktrace-dev libfmt-dev
  nlohmann-json3-dev libmsgpack-cxx-dev libgtest-dev libgmock-dev libbenchmark-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-tools glslang-tools spirv-tools chromium
  python3-pysam python3-msgpack python3-numpy jq bwa r-base-core zsh fish strace
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root or install them" >&2
  exit 1
fi

echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}" >&2
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
