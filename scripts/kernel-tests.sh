#!/bin/sh
# Runs statically linked programs on a real Linux kernel with a uinput node: a QEMU guest
# boots Debian's own kernel (fetched once into the build directory, never installed) with an
# initramfs of busybox, the evdev and uinput modules and the programs, runs each program and
# powers off.
#
#   kernel-tests.sh BUILD_DIR [PROGRAM...]          the GoogleTest programs of
#                                                   BUILD_DIR/guest-tests, or the ones named;
#                                                   ends with "Kernel tests (uinput): N passed,
#                                                   M failed" and fails when M > 0 or none ran
#   kernel-tests.sh --bench BUILD_DIR [PROGRAM...]  the programs of BUILD_DIR/guest-bench
#
# The guest's console is kept in BUILD_DIR/kernel-vm/console.log; VORLAP_VM_TIMEOUT (seconds,
# 300 unless set) bounds the whole run of the VM.
set -u
mode=tests
if [ "${1:-}" = "--bench" ]; then
  mode=bench
  shift
fi
[ $# -ge 1 ] || {
  echo "usage: $0 [--bench] BUILD_DIR [PROGRAM...]" >&2
  exit 2
}
build=$(cd "$1" && pwd) || exit 2
shift
vm="$build/kernel-vm"
log="$vm/console.log"
# TCG: the guest boots and runs the tests in seconds, and KVM is not everywhere.
qemu_timeout=${VORLAP_VM_TIMEOUT:-300}

fail() {
  echo "kernel tests: $*" >&2
  [ "$mode" = tests ] && echo "Kernel tests (uinput): 0 passed, 1 failed"
  exit 1
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
for tool in qemu-system-x86_64 busybox dpkg-deb apt-get; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (make deps installs it)"
done

if [ $# -gt 0 ]; then
  programs="$*"
else
  programs=$(find "$build/guest-$mode" -maxdepth 1 -type f -perm -u+x 2>/dev/null | sort)
fi
[ -n "$programs" ] || fail "no programs in $build/guest-$mode (build first)"

# Debian's kernel: linux-image-amd64 only depends on the image package of the current version.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -1
}
update_lists() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq >"$vm/update.log" 2>&1
}
mkdir -p "$vm/debs"
package=$(kernel_package)
if [ -z "$package" ]; then
  update_lists
  package=$(kernel_package)
fi
[ -n "$package" ] || fail "apt-cache does not know linux-image-amd64 (see $vm/update.log)"

deb=$(ls "$vm/debs/${package}_"*.deb 2>/dev/null | tail -1)
if [ -z "$deb" ]; then
  echo "fetching $package"
  rm -f "$vm/debs/"*.deb
  # Package lists older than the mirror name a version it no longer has.
  if ! (cd "$vm/debs" && apt-get download "$package" >"$vm/download.log" 2>&1); then
    update_lists
    package=$(kernel_package)
    (cd "$vm/debs" && apt-get download "$package" >"$vm/download.log" 2>&1) ||
      fail "apt-get download $package failed (see $vm/download.log)"
  fi
  deb=$(ls "$vm/debs/${package}_"*.deb 2>/dev/null | tail -1)
  [ -n "$deb" ] || fail "apt-get download left no package in $vm/debs"
fi

# Takes module $1 out of the package after the modules it depends on, each once, and lists
# it in the load order.
add_module() {
  local name pattern path file depends
  # Module names use - and _ alike.
  pattern=$(echo "$1" | sed 's/[-_]/[-_]/g')
  grep -q "^${pattern}\.ko$" "$kernel/modules/order" && return
  path=$(echo "$contents" | grep "/kernel/.*/${pattern}\.ko\(\.xz\|\.gz\|\.zst\)\?$" | head -1)
  [ -n "$path" ] || fail "no module $1 in $deb"
  file="$kernel/modules/$(basename "$path")"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -O "$path" >"$file" || fail "cannot unpack $path"
  # busybox's insmod takes plain modules only.
  case "$file" in
    *.xz) busybox unxz -c "$file" >"${file%.xz}" || fail "cannot unpack $file" ;;
    *.gz) busybox gunzip -c "$file" >"${file%.gz}" || fail "cannot unpack $file" ;;
    *.zst) zstd -q -d -c "$file" >"${file%.zst}" || fail "zstd is needed to unpack $file" ;;
  esac
  [ "$file" = "${file%.ko}.ko" ] || rm "$file"
  file="${file%.ko*}.ko"
  depends=$(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | tr ',' ' ')
  for name in $depends; do
    add_module "$name"
  done
  basename "$file" >>"$kernel/modules/order"
}

# Only the kernel image and the modules the devices need (with what they depend on) are
# taken out of the package.
kernel="$vm/$(basename "$deb" .deb)"
if [ ! -f "$kernel/complete" ]; then
  rm -rf "$kernel"
  mkdir -p "$kernel/modules"
  contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t) || fail "cannot read $deb"
  image=$(echo "$contents" | grep '^\./boot/vmlinuz-' | head -1)
  [ -n "$image" ] || fail "no kernel image in $deb"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -O "$image" >"$kernel/vmlinuz" || fail "cannot unpack $image"
  : >"$kernel/modules/order"
  for name in evdev uinput; do
    add_module "$name"
  done
  touch "$kernel/complete"
fi

# The initramfs: busybox, the modules, our init and the programs, run in the order given.
root="$vm/initramfs"
rm -rf "$root"
mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/sys" "$root/tmp" "$root/modules" "$root/programs"
cp "$(command -v busybox)" "$root/bin/busybox"
cp "$kernel/modules/"* "$root/modules/"
: >"$root/programs/list"
for program in $programs; do
  [ -x "$program" ] || fail "$program is not a program"
  cp "$program" "$root/programs/"
  basename "$program" >>"$root/programs/list"
done
cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
ip link set lo up
# Programs' output goes to the console as plain text, each marker on a line of its own.
export GTEST_COLOR=no
echo
for module in $(cat /modules/order); do
  insmod "/modules/$module" || echo "vorlap-guest: cannot load $module"
done
while read -r program; do
  echo "vorlap-guest: run $program"
  (cd /tmp && "/programs/$program")
  echo "vorlap-guest: exit $program $?"
done </programs/list
echo "vorlap-guest: done"
poweroff -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null | gzip -1) >"$vm/initramfs.gz" ||
  fail "cannot pack the initramfs"

started=$(date +%s)
timeout "$qemu_timeout" qemu-system-x86_64 -accel tcg -smp 2 -m 512 -nographic -no-reboot \
  -nic none -kernel "$kernel/vmlinuz" -initrd "$vm/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" </dev/null >"$log.raw" 2>&1
qemu_status=$?
tr -d '\r' <"$log.raw" >"$log"
rm -f "$log.raw"
seconds=$(($(date +%s) - started))

# What the programs printed, without the firmware's and the kernel's lines before them.
sed -n '/^vorlap-guest: /,$p' "$log" | grep -v -e '^vorlap-guest: done$' -e '^\[ *[0-9]*\.[0-9]*\] '
echo "(guest ran for ${seconds}s; console: $log)"

finished=yes
grep -q '^vorlap-guest: done$' "$log" || finished=no
if [ "$finished" = no ]; then
  if [ $qemu_status -eq 124 ]; then
    echo "kernel tests: the VM did not finish within ${qemu_timeout}s"
  else
    echo "kernel tests: the VM ended before the programs did (qemu status $qemu_status)"
    tail -20 "$log"
  fi
fi

if [ "$mode" = bench ]; then
  [ "$finished" = yes ] && ! grep -q '^vorlap-guest: exit .* [1-9][0-9]*$' "$log"
  exit $?
fi

# GoogleTest's summary lines per program; a program that failed without one, or never
# ended, counts as one failure.
awk -v finished="$finished" '
  /^vorlap-guest: run / { running = $3; passed_here = 0; failed_here = 0; next }
  /^\[  PASSED  \] [0-9]+ test/ { passed_here = $4 }
  /^\[  FAILED  \] [0-9]+ tests?, listed below/ { failed_here = $4 }
  /^vorlap-guest: exit / {
    if ($4 != 0 && failed_here == 0) failed_here = 1
    passed += passed_here; failed += failed_here; ran++; running = ""; next
  }
  END {
    if (running != "") { passed += passed_here; failed += failed_here + 1 }
    if (finished != "yes" && running == "") failed++
    printf "Kernel tests (uinput): %d passed, %d failed\n", passed, failed
    exit (failed > 0 || passed == 0) ? 1 : 0
  }' "$log"
