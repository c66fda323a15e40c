#!/usr/bin/env bash
# Boots an hd0 image in QEMU (no network, the image left unchanged) until GRUB's menu shows on
# the serial line, keeps the screen as a PNG and stops. Exit status 0 when the menu came.
#   qemu_boot.sh HD0 OUT_DIR SECONDS
set -uo pipefail
hd0=$1 out=$2 seconds=$3
mkdir -p "$out"
rm -f "$out/serial.log" "$out/screen.png" "$out/monitor.in" "$out/monitor.out"
mkfifo "$out/monitor.in" "$out/monitor.out"
qemu-system-i386 -m 64 -nodefaults -vga std -display none -nic none \
    -drive file="$hd0",format=raw,if=ide,snapshot=on \
    -serial file:"$out/serial.log" -monitor pipe:"$out/monitor" &
qemu=$!
exec 3>"$out/monitor.in" 4<"$out/monitor.out"
cat <&4 > "$out/monitor.log" &
reader=$!
status=1
for _ in $(seq $((seconds * 10))); do
    if grep -q "Vorn 0.5.0-dev" "$out/serial.log" 2>/dev/null; then
        status=0
        break
    fi
    kill -0 $qemu 2>/dev/null || break
    sleep 0.1
done
sleep 0.5 # let the menu finish drawing before the screen is kept
echo "screendump $out/screen.png -f png" >&3
for _ in $(seq 50); do
    [ -s "$out/screen.png" ] && break
    sleep 0.1
done
echo "quit" >&3
wait $qemu
exec 3>&- 4<&-
kill $reader 2>/dev/null
wait $reader 2>/dev/null
rm -f "$out/monitor.in" "$out/monitor.out"
exit $status
