#!/usr/bin/env bash
# install_packages LIST: installs the Debian packages named in LIST (one per
# line, # comments) that are missing: with apt-get as root, otherwise it
# prints the exact command to run and stops. Sourced by the set-up scripts.
install_packages() {
  local wanted missing=() pkg
  mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$1")
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}
