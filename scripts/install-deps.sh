#!/usr/bin/env bash
# Installs the Debian packages that building and testing Velora need.
# Idempotent and silent when everything is present.
# With --fixtures it also installs the encoders and taggers that remake tests/fixtures.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libflac-dev libogg-dev libvorbis-dev libopus-dev libopusfile-dev
  libwavpack-dev libmpcdec-dev libacl1-dev acl zlib1g-dev
  qt6-base-dev qt6-image-formats-plugins qt6-wayland libgif-dev libicu-dev libtag1-dev nlohmann-json3-dev
  libxcb1-dev  # the window manager's close request while a progress sheet is up
  clang libclang-rt-14-dev
  python3-mutagen  # the interoperability tests read written files back with mutagen too
  # The program's own SVG pictures; the icon theme the toolbar falls back to on desktops that
  # set none; the desktop tests' validators and look-ups (desktop entry, AppStream, MIME types)
  qt6-svg-dev adwaita-icon-theme
  desktop-file-utils appstream xdg-utils libglib2.0-bin shared-mime-info gtk-update-icon-cache
  # The screen-reader test runs the program on a virtual display with a private accessibility
  # bus, reads it as a screen reader does and types with xdotool.
  xvfb xauth dbus at-spi2-core python3-pyatspi xdotool
)
if [[ "${1:-}" == "--fixtures" ]]; then
  packages+=(ffmpeg lame flac vorbis-tools opus-tools wavpack musepack-tools
             atomicparsley eyed3 sox)
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$pkg")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
