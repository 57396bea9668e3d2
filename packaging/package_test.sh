#!/usr/bin/env bash
# package_test.sh BUILD_DIR SOURCE_DIR VERSION PROGRAMS: builds the Debian
# package of the build tree with CPack, checks its control fields and its
# file list (PROGRAMS, every man/*.1, the spool files, README and copyright)
# against the install layout the README gives, then unpacks it into a
# scratch directory and runs the programs from there, from another working
# directory: pxsend sends a shipped spool file to a scratch virtual printer,
# which prints a page.
set -euo pipefail
build=$1
source=$2
version=$3
programs=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb="$scratch/out/svcprog_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/out")"

# Control fields; the dependencies come from dpkg-shlibdeps.
[ "$(dpkg-deb -f "$deb" Package)" = svcprog ] || fail "Package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libpng16-16 libstdc++6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

# Exactly these files, each at the place the README's install table names.
spool_files="pht2b4.spl pht3a3.spl pln2.spl pln3.spl"
expected=$({
  for p in $programs; do echo "usr/bin/$p"; done
  for m in "$source"/man/*.1; do echo "usr/share/man/man1/${m##*/}"; done
  for f in $spool_files; do echo "usr/share/svcprog/spool/$f"; done
  echo usr/lib/svcprog/libppdev-preload.so
  echo usr/share/doc/svcprog/README.md
  echo usr/share/doc/svcprog/copyright
} | sort)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "package files differ:
$(diff <(echo "$expected") <(echo "$actual"))"
for dir in bin/ lib/svcprog/ share/svcprog/spool/ share/man/man1/ share/doc/svcprog/; do
  grep -q "\`$dir" "$source/README.md" || fail "README names no $dir"
done

# Unpacked: stripped programs that run from anywhere.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for p in $programs; do
  if readelf -S "$root/usr/bin/$p" | grep -q '\.symtab'; then fail "$p is not stripped"; fi
done
if readelf -S "$root/usr/lib/svcprog/libppdev-preload.so" | grep -q '\.symtab'; then
  fail "libppdev-preload.so is not stripped"
fi
"$root/usr/bin/svcprog" --help >/dev/null || fail "svcprog --help"
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
export SVC_PRINTER_DIR="$scratch/printer" SVC_PAUSE_SCALE=0
unset SVC_PORT
"$root/usr/bin/pxsend" "$root/usr/share/svcprog/spool/pln2.spl" </dev/null >"$scratch/pxsend.log" 2>&1 ||
  { cat "$scratch/pxsend.log"; fail "pxsend of the shipped spool file"; }
"$root/usr/bin/vprinter" show >/dev/null || fail "vprinter show"
ls "$scratch/printer/pages/"page-*.png >/dev/null 2>&1 || fail "no page printed"
# The real-port path: the runner finds its interposer beside the programs.
SVC_PORT=/dev/parport0 "$root/usr/bin/ppdev-model" -- "$root/usr/bin/pxsend" \
  "$root/usr/share/svcprog/spool/pln2.spl" </dev/null >"$scratch/ppdev.log" 2>&1 ||
  { cat "$scratch/ppdev.log"; fail "pxsend under ppdev-model"; }
echo "package ok: $(basename "$deb"), Depends: $depends"
