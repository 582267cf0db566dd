#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config lld
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev libxcb1-dev libx11-dev
  qt6-translations-l10n
  libsqlite3-dev sqlite3
  libgtest-dev googletest libbenchmark-dev
  # socat and python3: the device simulators of tests/sim over pty pairs and TCP (the WITS sender
  # needs nothing beyond Python's standard library)
  socat python3 poppler-utils locales
  libmosquitto-dev libssl-dev qtkeychain-qt6-dev mosquitto mosquitto-clients python3-paho-mqtt openssl
  gnome-keyring dbus-daemon iproute2
  # the zones the broker tests record in (Europe/Berlin across the end of summer time), for Qt and
  # for Python's zoneinfo (tests/sim/summer_time_file.py); util-linux's unshare and mount make the
  # small disk that fills (tests/csvconvert)
  tzdata util-linux
  # strace: the command-line tests stop an export at a read of its data file, which they then cut
  strace
  # nodejs (and npm, below): the LAS reader the export tests read their files back with
  nodejs
  python3-pymodbus python3-serial python3-serial-asyncio
  fonts-dejavu-core fonts-liberation fonts-urw-base35
  dpkg-dev file xvfb xauth x11-utils lintian man-db xdotool
  # the data files' type as a desktop reads it (install.opened_from_outside)
  shared-mime-info libglib2.0-bin
  # openbox: the window manager of the desktop tests (tests/desktop)
  openbox
  # a desktop whose screen changes size (Xvfb's cannot), set with xrandr (tests/desktop)
  tigervnc-standalone-server x11-xserver-utils
  # setxkbmap: a Russian keyboard layout for the desktop test of the Russian menus' keys
  x11-xkb-utils
  # xclip: the desktop tests read a message box's text from the clipboard, as a user copies it
  xclip
  # the desktop tests read the status bar's panels and tool tips as a screen reader does: Qt's
  # accessibility bridge on a session bus of the test's own (tests/desktop/a11y_watch.py)
  at-spi2-core gir1.2-atspi-2.0 python3-gi
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The conversion tests also run under a "," decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# npm: some builds of nodejs carry their own npm and conflict with Debian's npm package.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends npm
fi

# The independent LAS reader the export tests check their files with (package-lock.json pins it).
npm ci --prefix "$(dirname "$0")/../tests/csvconvert/lasjs" --no-audit --no-fund --silent
