#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing ULV Fotos need.
# Idempotent: packages already present are left alone and apt-get runs only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ make pkg-config clang clang-format libclang-rt-14-dev ccache
  # libraries
  qt6-base-dev qt6-image-formats-plugins libicu-dev rapidjson-dev libssl-dev
  libexiv2-dev libheif-dev libraw-dev libjpeg-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # the window: widgets, SVG icons, video playback, the web sign-in, the keychain, fonts and icons
  qt6-svg-dev qt6-multimedia-dev qt6-webengine-dev libsecret-1-dev libopencv-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  fonts-inter breeze-icon-theme qt6-translations-l10n
  # a private Secret Service and a virtual display for running the program and its window tests
  gnome-keyring dbus dbus-x11 xvfb xauth
  # the screenshot script: seeding the keychain, driving the window
  libsecret-tools xdotool
  # capture dates are read and written with ExifTool through the system Perl
  libimage-exiftool-perl perl
  # simdjson finds where the photos of a large index file lie, so that they are parsed in parts
  libsimdjson-dev
  # tests and benchmarks: fixtures are made at run time with these tools
  libgtest-dev libgmock-dev libbenchmark-dev libheif-examples ffmpeg python3
  # the photo-book tests read the exported PDF with poppler
  poppler-utils
  # the thumbnail benchmark compares against vipsthumbnail; the JPEG one makes camera-like files with
  # cjpeg and compares against a one-thread libjpeg-turbo decoding
  libvips-tools libjpeg-turbo-progs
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
