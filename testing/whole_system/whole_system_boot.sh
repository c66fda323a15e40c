#!/usr/bin/env bash
# The main job's boot (tools/run-main's command) on a fresh machine in DIR/machine: its own lines
# in DIR/vorn-boot.log and its exit status in DIR/status, for the checks to judge. OPTIONS go to
# vorn boot as well (the memory-budget run gives --memory 64).
#   whole_system_boot.sh VORN DIR [OPTION...]
set -u
vorn=$1
dir=$2
shift 2
rm -rf "$dir"
mkdir -p "$dir/machine"
# The first user's name, the password twice, then Enter when the install asks to reboot.
printf 'alice\nsecret\nsecret\n\n' >"$dir/first-user.keys"
started=$(date +%s)
timeout 840 "$vorn" boot --machine "$dir/machine" --fast-time --framebuffer 640x480 \
    --cmdline "self-tests serial-console" --keys "$dir/first-user.keys" "$@" \
    </dev/null >"$dir/vorn-boot.log" 2>&1
echo $? >"$dir/status"
echo "the boot took $(($(date +%s) - started)) s, status $(cat "$dir/status")"
cat "$dir/vorn-boot.log"
exit 0
