#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# Native build and tests; the 32-bit Windows cross build and wine to run it;
# GCC's ThreadSanitizer runtime; clang and its sanitizer runtimes for the
# fuzz targets; ffmpeg, the animation frames the tests and benchmarks compare with;
# libdeflate and zlib for the PNG image data, pngcheck to check every PNG.
for pkg in cmake ninja-build g++ libtsan2 libgtest-dev libbenchmark-dev netpbm libspng-dev libdeflate-dev zlib1g-dev pngcheck libimagequant-dev pkg-config \
           g++-mingw-w64-i686 wine wine32:i386 clang libclang-rt-14-dev ffmpeg; do
  have "$pkg" || need+=("$pkg")
done
# The release packages: dpkg-dev for their library dependencies, help2man
# for ilbmtool's manual page, lintian to check the .deb, unzip to check the
# Windows zip.
for pkg in dpkg-dev help2man lintian unzip; do
  have "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  # wine32 comes from the i386 architecture.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_cmd dpkg --add-architecture i386
  fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}"
fi
