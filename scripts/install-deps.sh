#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing ULV Fotos need.
# Then fetches the networks' npm packages (below).
# Idempotent: packages already present are left alone and apt-get runs only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ make pkg-config clang clang-format libclang-rt-14-dev ccache lld
  # libraries
  qt6-base-dev qt6-image-formats-plugins libicu-dev rapidjson-dev libssl-dev
  libexiv2-dev libheif-dev libraw-dev libjpeg-dev
  # a drive's own identity (its UUID or serial number), which lasts when it is mounted again
  libblkid-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # the window: widgets, SVG icons, video playback, the web sign-in, the keychain, fonts and icons
  qt6-svg-dev qt6-multimedia-dev qt6-webengine-dev libsecret-1-dev libopencv-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  fonts-inter breeze-icon-theme qt6-translations-l10n
  # a private Secret Service and a virtual display for running the program and its window tests
  gnome-keyring dbus dbus-x11 xvfb xauth
  # the window reads the window manager's close of a blocked window from X11's events
  libxcb1-dev
  # the screenshot script: seeding the keychain, driving the window
  libsecret-tools xdotool
  # capture dates are read and written with ExifTool through the system Perl
  libimage-exiftool-perl perl
  # simdjson finds where the photos of a large index file lie, so that they are parsed in parts
  libsimdjson-dev
  # tests and benchmarks: fixtures are made at run time with these tools
  libgtest-dev libgmock-dev libbenchmark-dev libheif-examples ffmpeg python3
  # the C library's function names, by which the sanitized runs overlook its one known leak report
  libc6-dbg
  # the npm packages below are checked against their SHA-512 with the openssl command
  openssl
  # the photo-book tests read the exported PDF with poppler
  poppler-utils
  # the export rule's tests mount real exFAT and FAT drive images through their FUSE drivers, as a
  # machine without the kernel's drivers shows them
  exfatprogs exfat-fuse dosfstools fusefat
  # the tests of a folder made again with its old number make an ext4 drive of their own, and the
  # tests of a drive mounted again make NTFS drives and mount them through ntfs-3g
  e2fsprogs ntfs-3g
  # the thumbnail benchmark compares against vipsthumbnail; the JPEG one makes camera-like files with
  # cjpeg and compares against a one-thread libjpeg-turbo decoding
  libvips-tools libjpeg-turbo-progs
  # the HEIC and DNG thumbnail benchmarks compare against heif-thumbnailer and dcraw_emu
  heif-thumbnailer libraw-bin
  # the number tests write under locales with a decimal comma (generated below)
  locales
)
# npm fetches the networks' packages; Debian's comes only where no Node.js with its npm is installed.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "Instalando paquetes: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The number tests set the C library's locale to ones that write a decimal comma, which Debian does
# not generate by default. Each is listed in /etc/locale.gen, so a later locale-gen keeps it.
missing_locales=()
for name in es_ES de_DE; do
  locale -a 2>/dev/null | grep -qx "$name.utf8" || missing_locales+=("$name")
done
if [ ${#missing_locales[@]} -ne 0 ]; then
  echo "Generando locales: ${missing_locales[*]}"
  for name in "${missing_locales[@]}"; do
    if ! grep -qx "$name.UTF-8 UTF-8" /etc/locale.gen; then
      echo "$name.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
  done
  $sudo locale-gen >/dev/null
fi

# The networks that run on this computer come from npm as exact versions, each checked against the
# registry's integrity value pinned here, and are unpacked into a cache folder the build copies from
# (cmake's ULV_PACKAGE_CACHE, the same default). Only the registry is asked; nothing is fetched when
# the unpacked folder is already there with the same integrity.
cache="${ULV_PACKAGE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ulv-fotos/packages}"
npm_packages=(
  # the face detectors, the 68 landmarks and the face descriptions (MIT)
  "@vladmandic/face-api 1.7.15 sha512-WDMmK3CfNLo8jylWqMoQgf4nIst3M0fzx1dnac96wv/dvMTN4DxC/Pq1DGtduDk1lktCamQ3MIDXFnvrdHTXDw=="
  # the studio's super-resolution network (MIT)
  "@upscalerjs/esrgan-medium 1.0.0 sha512-Z8JnR87sgetPABKevasXST3FdnXhaoTu9zpXnu3KLaHYpYStVt0FD1VZS9c6jhSGMBC0H929gN9RbWl+MeisKA=="
  # the version the face package was built against; only scripts/face-reference.mjs runs it
  "@tensorflow/tfjs 4.22.0 sha512-0TrIrXs6/b7FLhLVNmfh8Sah6JgjBPH4mZ8JGb7NU6WW+cx00qK5BcAZxw7NCzxj6N8MRAIfHq+oNbPUNG5VAg=="
)

fetch_npm_package() {
  local name=$1 version=$2 integrity=$3
  local plain=${name#@}
  local folder="$cache/${plain//\//-}-$version"
  if [ -f "$folder/.integrity" ] && [ "$(cat "$folder/.integrity")" = "$integrity" ]; then
    return 0
  fi
  command -v npm >/dev/null || { echo "Falta npm (Node.js) para descargar los modelos." >&2; exit 1; }
  local work
  work=$(mktemp -d "$cache/.fetch.XXXXXX")
  echo "Descargando $name@$version"
  (cd "$work" && npm pack --silent "$name@$version" >/dev/null)
  local tarball
  tarball=$(find "$work" -maxdepth 1 -name '*.tgz' | head -n 1)
  local actual
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    rm -rf "$work"
    echo "El paquete $name@$version no coincide con su integridad registrada." >&2
    exit 1
  fi
  mkdir "$work/unpacked"
  tar -xzf "$tarball" -C "$work/unpacked" --no-same-owner --no-same-permissions
  printf '%s' "$integrity" >"$work/unpacked/package/.integrity"
  rm -rf "$folder"
  mv "$work/unpacked/package" "$folder"
  rm -rf "$work"
}

mkdir -p "$cache"
for entry in "${npm_packages[@]}"; do
  # shellcheck disable=SC2086
  fetch_npm_package $entry
done

# Real photographs for the studio's benchmarks (bench/README.md, "The studio"), only when asked for
# with ULV_BENCH_PHOTOS=1: Debian's wallpaper packages as exact versions, each checked against the
# SHA-256 pinned here and unpacked into the same cache (nothing is installed). Without them those
# benchmarks say so and stop.
deb_packages=(
  # MATE's backgrounds: camera files with their Exif, and photographs (GPL-2+)
  "mate-backgrounds 1.26.0-1 7bf4c2209f34b4f61ba6d24c8b58c28b361e82e4b943aae6d42c030169af9e04"
  # Lomiri's wallpapers: photographs at cameras' and phones' sizes, Exif taken out (CC-BY, CC-BY-SA, CC0)
  "lomiri-wallpapers-16.04 20.04.0-2 a99ff6a3bfe451e4cc0682ecb3cc82e71740626d59e4845ae34a0a0e45421eab"
  "lomiri-wallpapers-20.04 20.04.0-2 d44e89b8473aafe64a5b678f014862dc31335aaaf18665c544d985d854f1a709"
  # Plasma's wallpapers: camera photographs reduced, with their Exif (GPL-2+ and others, per file)
  "plasma-workspace-wallpapers 4:5.27.5-2 32cd18b71c8c938a18b3b351f217c02ac590e323caa3cf322fbb875ce8892f8b"
)

fetch_deb_package() {
  local name=$1 version=$2 sha256=$3
  local folder="$cache/debian-$name-${version//:/_}"
  if [ -f "$folder/.sha256" ] && [ "$(cat "$folder/.sha256")" = "$sha256" ]; then
    return 0
  fi
  local work
  work=$(mktemp -d "$cache/.fetch.XXXXXX")
  echo "Descargando $name=$version"
  (cd "$work" && apt-get download -qq "$name=$version")
  local deb
  deb=$(find "$work" -maxdepth 1 -name '*.deb' | head -n 1)
  if [ -z "$deb" ] || [ "$(sha256sum "$deb" | cut -d' ' -f1)" != "$sha256" ]; then
    rm -rf "$work"
    echo "El paquete $name=$version no coincide con su integridad registrada." >&2
    exit 1
  fi
  dpkg-deb -x "$deb" "$work/unpacked"
  printf '%s' "$sha256" >"$work/unpacked/.sha256"
  rm -rf "$folder"
  mv "$work/unpacked" "$folder"
  rm -rf "$work"
}

if [ "${ULV_BENCH_PHOTOS:-0}" = 1 ]; then
  for entry in "${deb_packages[@]}"; do
    # shellcheck disable=SC2086
    fetch_deb_package $entry
  done
fi
