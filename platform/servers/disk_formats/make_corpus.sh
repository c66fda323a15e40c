#!/bin/sh
# Writes the fuzz targets' seeds (corpus/gpt_fuzz, corpus/fat_fuzz, corpus/checkpoint_log_fuzz)
# from images the distribution's tools make: GPT disks partitioned by sfdisk, FAT volumes made by
# mkfs.fat and filled by mmd and mcopy. Each seed is the sparse form of its image (the sectors
# that are not zeros), written by the build's disk_formats_seed.
#   platform/servers/disk_formats/make_corpus.sh build
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
seed="$build/tests/disk_formats_seed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$here/corpus/gpt_fuzz" "$here/corpus/fat_fuzz" "$here/corpus/checkpoint_log_fuzz"

# hd0's layout, scaled down: the four types in the order vorn boot writes them.
truncate -s 16M "$work/layout.img"
sfdisk --quiet --no-reread --no-tell-kernel "$work/layout.img" <<'SCRIPT'
label: gpt
start=2048, size=2048, type=21686148-6449-6E6F-744E-656564454649, name="bios-boot"
start=4096, size=8192, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name="boot"
start=12288, size=8192, type=C82C3C47-FE8C-9A63-E811-2DD8B6C88FDD, name="store"
start=20480, size=8192, type=64FDCF54-963D-E4BA-2F7A-258E32DD9140, name="log"
SCRIPT
"$seed" "$work/layout.img" "$here/corpus/gpt_fuzz/layout"
truncate -s 1M "$work/one.img"
printf 'label: gpt\n,\n' | sfdisk --quiet --no-reread --no-tell-kernel "$work/one.img"
"$seed" "$work/one.img" "$here/corpus/gpt_fuzz/one_partition"

fill() {
    mmd -i "$1" ::vorn ::vorn/install ::vorn/install/bin
    printf 'exec bin launch\n' > "$work/list"
    head -c 5000 /dev/zero | tr '\0' 'v' > "$work/Calden"
    mcopy -i "$1" "$work/list" ::vorn/install/list
    mcopy -i "$1" "$work/Calden" ::vorn/install/bin/Calden
    mcopy -i "$1" "$work/list" "::vorn/install/bin/A long name.caps"
}
mkfs.fat -F 12 -i 12345678 -C "$work/fat12.img" 256 >/dev/null
fill "$work/fat12.img"
"$seed" "$work/fat12.img" "$here/corpus/fat_fuzz/fat12"
mkfs.fat -F 16 -s 4 -i 12345678 -C "$work/fat16.img" 16384 >/dev/null
fill "$work/fat16.img"
"$seed" "$work/fat16.img" "$here/corpus/fat_fuzz/fat16"
mkfs.fat -F 32 -s 1 -i 12345678 -C "$work/fat32.img" 40000 >/dev/null
fill "$work/fat32.img"
"$seed" "$work/fat32.img" "$here/corpus/fat_fuzz/fat32"

# The log seeds are pages, not sectors: a blank partition's first pages, and a log of two entries.
head -c 32768 /dev/zero > "$here/corpus/checkpoint_log_fuzz/blank"
"$seed" --log "$here/corpus/checkpoint_log_fuzz/two_entries"
