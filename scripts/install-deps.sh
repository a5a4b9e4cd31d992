#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/debian-packages.txt. Idempotent: packages already
# installed are left alone, and nothing runs apt when everything is there.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/debian-packages.txt" | grep -v '^$')

missing_packages() {
    missing=()
    for pkg in "${wanted[@]}"; do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
    done
}

install_missing() {
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        if ! command -v sudo >/dev/null; then
            echo "install-deps: missing ${missing[*]}; run this script as root (there is no sudo)" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # A fresh system has no package lists yet, and old ones may name versions the mirror no longer has.
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    # A name that apt resolves to another package (a virtual one) would make every later run install again.
    missing_packages
    if ((${#missing[@]} != 0)); then
        echo "install-deps: still not installed after apt-get: ${missing[*]}" >&2
        exit 1
    fi
}

missing_packages
((${#missing[@]} == 0)) || install_missing
echo "install-deps: all ${#wanted[@]} packages present"

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# The value-text tests also run under a comma-decimal locale; they skip without it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "install-deps: generating the de_DE.UTF-8 locale"
    "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
        echo "install-deps: de_DE.UTF-8 could not be generated; the locale tests will skip"
fi
