#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing ULV Fotos need.
# Idempotent: packages already present are left alone and apt-get runs only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ make pkg-config clang clang-format libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-image-formats-plugins libicu-dev rapidjson-dev libssl-dev
  libexiv2-dev libheif-dev libraw-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # capture dates are read and written with ExifTool through the system Perl
  libimage-exiftool-perl perl
  # tests and benchmarks: fixtures are made at run time with these tools
  libgtest-dev libgmock-dev libbenchmark-dev libheif-examples ffmpeg python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Instalando paquetes: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
