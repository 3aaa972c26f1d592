#!/usr/bin/env bash
# Installs dependencies, builds the release binary and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"

./build/release/meltova --help
