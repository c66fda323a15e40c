#!/usr/bin/env bash
# Makes the install media with the distribution's tools: its tree (the install list, the caps
# files, the library, the programs of build/install that the list names), GRUB's boot and
# core images set up for hd0's BIOS boot partition, the FAT16 boot partition image with both
# boot slots and the menu, the boot set, and the whole in one FAT disk image.
#   make_install_media.sh SOURCE INSTALL OUT LAYOUT_TOOL GRUB_SETUP BOOT_FAT_CHECK
set -euo pipefail
source=$1 install=$2 out=$3 layout=$4 grub_setup=$5 boot_fat_check=$6
export MTOOLS_SKIP_CHECK=1 LC_ALL=C
version=0.5.0-dev
slot_bytes=$((30 * 1024 * 1024))

tree=$out/tree
media=$tree/vorn/install
rm -rf "$tree" "$out/boot-set" "$out/work"
mkdir -p "$media" "$out/boot-set" "$out/work"
work=$out/work

# A program of build/install by its command name (case aside), copied without debug sections.
program() {
    local name=$1 target=$2 found
    found=$(find "$install" -maxdepth 1 -type f -iname "$name" -print -quit)
    [ -n "$found" ] || return 1
    objcopy --strip-debug "$found" "$target"
}

# The tree: the list, the caps files and the library as they stand in the source.
cp -r "$source/vorn/install/." "$media/"
rm -f "$media/boot/"*.cfg
missing=()
while read -r name category action _; do
    case "$category" in bin|drivers) ;; *) continue ;; esac
    program "$name" "$media/$category/$name" || missing+=("$name")
done < <(sed -e 's/#.*//' "$source/vorn/install/list" | awk 'NF >= 3')
for name in copy_test copy_test_a copy_test_b; do
    program "$name" "$media/bin/$name" || missing+=("$name")
done

# The boot set: the other build's boot modules as NN-NAME, in module order.
while read -r number name; do
    program "$name" "$out/boot-set/$number-$name" || missing+=("boot set: $name")
done < <(sed -e 's/#.*//' "$source/boot-set.list" | awk 'NF == 2')
members=$(cd "$out/boot-set" && ls)
tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@0 \
    -cf "$media/boot/boot-set.tar" -C "$out/boot-set" $members
if [ "$(stat -c %s "$media/boot/boot-set.tar")" -gt "$slot_bytes" ]; then
    echo "make_install_media: boot-set.tar is bigger than a slot of $slot_bytes bytes" >&2
    exit 1
fi

# The menu templates, one 4096-byte block each, padded with line feeds.
one_block() {
    local from=$1 to=$2 size
    size=$(stat -c %s "$from")
    if [ "$size" -gt 4096 ]; then
        echo "make_install_media: $from is longer than one block" >&2
        exit 1
    fi
    { cat "$from"; head -c $((4096 - size)) /dev/zero | tr '\0' '\n'; } > "$to"
}
one_block "$source/vorn/install/boot/grub-a.cfg" "$media/boot/grub-a.cfg"
one_block "$source/vorn/install/boot/grub-b.cfg" "$media/boot/grub-b.cfg"

# GRUB: the core image reads GPT and FAT and shows the boot set's menu.
grub-mkimage -O i386-pc -d /usr/lib/grub/i386-pc -c "$source/early.cfg" \
    -p '(hd0,gpt2)/BOOT/GRUB' -o "$work/core.raw" \
    biosdisk part_gpt fat normal configfile echo test ls loopback tar multiboot2 minicmd \
    serial terminal
"$grub_setup" /usr/lib/grub/i386-pc/boot.img "$work/core.raw" \
    "$media/boot/boot.img" "$media/boot/core.img"

# The boot partition: FAT16 of 4096-byte clusters on 512-byte sectors, as big as hd0's, with
# both slots holding the new set and the menu booting slot a.
boot_sectors=$("$layout" boot count)
rm -f "$work/boot.fat"
mkfs.fat -F 16 -s 8 -S 512 -n VORNBOOT -i 564F524E -C "$work/boot.fat" $((boot_sectors / 2)) >/dev/null
sed "s/@PREVIOUS_VERSION@/$version/g" "$source/vorn/install/boot/grub-a.cfg" > "$work/menu"
one_block "$work/menu" "$work/GRUB.CFG"
cp "$media/boot/boot-set.tar" "$work/A.TAR"
truncate -s "$slot_bytes" "$work/A.TAR"
mmd -i "$work/boot.fat" ::BOOT ::BOOT/GRUB
mcopy -i "$work/boot.fat" "$work/GRUB.CFG" ::BOOT/GRUB/GRUB.CFG
mcopy -i "$work/boot.fat" "$work/A.TAR" ::BOOT/A.TAR
mcopy -i "$work/boot.fat" "$work/A.TAR" ::BOOT/B.TAR
fsck.fat -n "$work/boot.fat" >/dev/null
"$boot_fat_check" "$work/boot.fat" > "$work/boot.fat.runs"
mv "$work/boot.fat" "$media/boot/boot.fat"

# The install media: one FAT16 disk image of the whole tree.
kib=$(du -sk --apparent-size "$tree" | cut -f1)
kib=$(( (kib * 5 / 4 + 16384 + 1023) / 1024 * 1024 ))
rm -f "$out/install-media.img.new"
mkfs.fat -F 16 -n VORNINSTALL -i 564F524F -C "$out/install-media.img.new" "$kib" >/dev/null
mcopy -s -i "$out/install-media.img.new" "$tree/vorn" ::
fsck.fat -n "$out/install-media.img.new" >/dev/null
mv "$out/install-media.img.new" "$out/install-media.img"

printf '%s\n' "${missing[@]}" > "$out/missing.txt"
if [ ${#missing[@]} -ne 0 ]; then
    echo "make_install_media: not built yet, left out: ${missing[*]}"
fi
