#!/usr/bin/env bash
# Installs every Debian and npm package the project needs, skipping what is present.
# Safe to run any number of times; fast when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  # build
  cmake ninja-build ccache g++ pkg-config git
  # Qt 6 (HttpServer's CMake package needs the WebSockets one as well)
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-declarative-dev qt6-webengine-dev
  qt6-webchannel-dev qt6-networkauth-dev qt6-httpserver-dev qt6-websockets-dev
  libgl-dev libegl-dev libvulkan-dev
  # libraries
  qtkeychain-qt6-dev libzip-dev libmimalloc-dev libcmark-gfm-dev cmark-gfm
  # find and replace: a regular-expression engine with a match limit
  libpcre2-dev
  # fonts copied into the application's assets
  fonts-inter fonts-inter-variable fonts-jetbrains-mono fonts-noto-core
  # colour emoji for pictures' placeholders and emoji in text (the system font on Windows)
  fonts-noto-color-emoji
  # test peers: secret store, PDF tools, TeX, DOCX reader, virtual display, fuzzing
  gnome-keyring dbus-daemon libglib2.0-bin libsecret-1-0 poppler-utils
  texlive-latex-base texlive-latex-recommended texlive-plain-generic python3-docx
  xvfb xauth clang libclang-rt-14-dev
  # the find benchmark's peer
  ripgrep
  # JavaScript assets are built with the machine's Node.js
  nodejs
)

missing=()
for p in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages (pinned by package-lock.json); reinstalled only when the lock file changes.
if [ -f package-lock.json ]; then
  # Debian's npm only where no npm is on the PATH (a newer one may come with Node.js itself).
  if ! command -v npm >/dev/null; then
    echo "install-deps: installing npm"
    export DEBIAN_FRONTEND=noninteractive
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
  fi
  stamp=node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
  fi
fi
