#!/usr/bin/env bash
# Builds the Debian package from build/, checks its desktop entry and AppStream
# metainfo with the two validators, starts the program as its desktop entry does, runs
# quenda-ctl from the package (no widget libraries, the demo device read), and checks the
# man pages and the systemd user unit examples (the bridge's template as an instance).
# Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target package >/dev/null
deb=$(ls -t build/quenda_*.deb | head -n1)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg-deb -x "$deb" "$stage"
desktop-file-validate "$stage"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml
# The desktop entry's command, run from the unpacked package without a display, must
# reach the demo device (a fresh home: nothing remembered from earlier runs).
entry=$(ls "$stage"/usr/share/applications/*.desktop)
exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' "$entry" | head -n1)
read -r -a words <<<"$exec_line"
command=()
for w in "${words[@]}"; do [[ $w == %? ]] || command+=("$w"); done # field codes: no files here
program="$stage/usr/bin/${command[0]}"
[[ -x "$program" ]] || { echo "desktop entry runs ${command[0]}, which the package lacks" >&2; exit 1; }
home=$(mktemp -d -p "$stage")
HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    timeout 60 "$program" "${command[@]:1}" -demo --quit-when-connected >&2

# The command-line program: no widgets, and it reads the demo device.
ctl="$stage/usr/bin/quenda-ctl"
[[ -x "$ctl" ]] || { echo "the package lacks quenda-ctl" >&2; exit 1; }
if ldd "$ctl" | grep -E 'libQt6(Widgets|Gui)'; then
    echo "quenda-ctl links widget libraries" >&2
    exit 1
fi
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    timeout 30 "$ctl" --demo --json info | python3 -c 'import json, sys; assert json.load(sys.stdin)["rows"] > 0'
for page in quenda quenda-ctl quenda-sim almanac; do
    man -l "$stage/usr/share/man/man1/$page.1.gz" >/dev/null
done
# The unit examples, checked with the package's own program in place of the installed one.
examples="$stage/usr/share/doc/quenda/examples"
units=("$examples"/quenda-ctl-*.service "$examples"/quenda-ctl-*.timer "$examples"/quenda-mqtt@.service)
(( ${#units[@]} == 5 )) || { echo "the package lacks the systemd unit examples" >&2; exit 1; }
checked=$(mktemp -d -p "$stage")
for u in "${units[@]}"; do sed "s#/usr/bin/quenda-ctl#$ctl#g" "$u" >"$checked/$(basename "$u")"; done
# The bridge's template is checked as an instance of it.
SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no "$checked"/quenda-ctl-* \
    "$checked/quenda-mqtt@$(systemd-escape /dev/ttyUSB0).service" >&2
echo "$deb"
