#!/usr/bin/env bash
# package_test.sh SOURCE_DIR VERSION PROGRAMS: the Debian package as a maintainer
# would check it.  The package is built twice from the same sources, in two
# scratch directories at once (packaging/build-deb), and the first build
# serves every check:
#   - what the Makefile installs to build the programs is in Build-Depends;
#   - the two .deb files are the same bytes (reproducible);
#   - its version is the project's, its control fields, a Description that names every program;
#   - lintian -I --pedantic says nothing but what debian/ overrides;
#   - every ELF file has stack protection, FORTIFY, full RELRO with BIND_NOW,
#     and every program is PIE (what hardening-check looks for, by readelf),
#     and none names a shared debug file, which no package here ships;
#   - its files are exactly those of the README's install table;
#   - unpacked, the programs run from another directory: pxsend sends a
#     shipped spool file to a scratch virtual printer, which prints a page,
#     and ppdev-model finds its interposer beside them.
set -euo pipefail
source=$1
version=$2
programs=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/svcprog-package-test.XXXXXX")
lintian=""
# (lintian, while it runs, is stopped with the test.)
trap '[ -z "$lintian" ] || kill "$lintian" 2>/dev/null || true; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# What the programs need to build (the Makefile's RUN_PACKAGES) is what a
# clean build root installs for the package: debian/control's
# Build-Depends, build-essential bringing the compiler.
run_packages=$(make -s -C "$source" -f Makefile -f - print-run-packages <<<'print-run-packages: ; @echo $(RUN_PACKAGES)')
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source/debian/control" | sed 's/^Build-Depends://; s/([^)]*)//g' |
                tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^[A-Z]' | grep -v '^$' || true)
for p in $run_packages; do
  case $p in g++|gcc|make) continue ;; esac
  grep -qx -- "$p" <<<"$build_depends" || fail "debian/control's Build-Depends lack $p, which the build needs (Makefile)"
done

# The two builds.
"$source/packaging/build-deb" "$scratch/a" >/dev/null & first=$!
"$source/packaging/build-deb" "$scratch/b" >/dev/null & second=$!
wait $first || fail "the package build"
wait $second || fail "the second package build"
built=$SECONDS
changelog=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
[ "$changelog" = "$version" ] || fail "debian/changelog says $changelog, CMakeLists.txt $version"
deb="$scratch/a/svcprog_${version}_$(dpkg --print-architecture).deb"
again="$scratch/b/${deb##*/}"
[ -f "$deb" ] && [ -f "$again" ] || fail "no ${deb##*/}: $(ls "$scratch/a" "$scratch/b")"
if ! cmp -s "$deb" "$again"; then
  dpkg-deb -R "$deb" "$scratch/ra" && dpkg-deb -R "$again" "$scratch/rb"
  fail "two builds of the same sources differ:
$(diff -rq "$scratch/ra" "$scratch/rb")
$(diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again"))"
fi

# Control fields; the dependencies come from dpkg-shlibdeps.
[ "$(dpkg-deb -f "$deb" Package)" = svcprog ] || fail "Package"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libpng16-16 libstdc++6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
description=$(dpkg-deb -f "$deb" Description)
for p in $programs; do
  grep -qw -- "$p" <<<"$description" || fail "the Description does not name $p"
done

# Nothing from lintian but what is overridden in debian/: its verdict is
# taken at the end, and the checks below run meanwhile (it takes the longest).
lintian -I --pedantic "$deb" >"$scratch/lintian.log" 2>"$scratch/lintian.err" & lintian=$!

# Hardened, file by file.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
elves=0
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q $'^\x7fELF' || continue
  elves=$((elves + 1))
  name=${f#"$root"/}
  syms=$(readelf --dyn-syms -W "$f")
  dynamic=$(readelf -d "$f")
  grep -q '__stack_chk_fail' <<<"$syms" || fail "$name: no stack protector"
  grep -qE '__[a-z0-9_]+_chk\b' <<<"$(grep -v __stack_chk <<<"$syms")" || fail "$name: no FORTIFY"
  readelf -lW "$f" | grep -q GNU_RELRO || fail "$name: no RELRO"
  grep -qE 'BIND_NOW|Flags: .*\bNOW\b' <<<"$dynamic" || fail "$name: no BIND_NOW"
  # No debug-symbols package ships, so nothing may point into one.
  if readelf -SW "$f" | grep -qF .gnu_debugaltlink; then
    fail "$name: names a shared debug file (.gnu_debugaltlink) that no package ships"
  fi
  if [[ $name == usr/bin/* ]]; then
    grep -qE 'Flags: .*\bPIE\b' <<<"$dynamic" || fail "$name: not PIE"
  fi
done < <(find "$root" -type f -print0)
[ "$elves" -gt 0 ] || fail "no binaries checked"

# The README's install table: each row a directory under the prefix (/usr
# in the package) and the files in it; a name with a slash is a pattern of
# the source tree (`docs/pictures/*.png`), standing for the files it matches.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected=$(awk '/^What goes where/ {on = 1; next} on && /^\|/ {print; seen = 1; next} seen {exit}' \
             "$source/README.md" | tail -n +3 | while IFS='|' read -r _ dir files _; do
  dir=$(grep -o '`[^`]*`' <<<"$dir" | tr -d '`')
  dir=${dir//x86_64-linux-gnu/$multiarch}
  for f in $(grep -o '`[^`]*`' <<<"$files" | tr -d '`,'); do
    if [[ $f == */* ]]; then
      for m in "$source"/$f; do [ -e "$m" ] && echo "usr/$dir${m##*/}"; done
    else
      echo "usr/$dir$f"
    fi
  done
done | sort)
[ -n "$expected" ] || fail "no install table in the README"
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "the package and the README's install table differ:
$(diff <(echo "$expected") <(echo "$actual"))"
for p in $programs; do
  grep -qx "usr/bin/$p" <<<"$actual" || fail "$p is not in the package"
done

# Unpacked, the programs run from anywhere.
"$root/usr/bin/svcprog" --help >/dev/null || fail "svcprog --help"
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
export SVC_PRINTER_DIR="$scratch/printer" SVC_PAUSE_SCALE=0
unset SVC_PORT
"$root/usr/bin/pxsend" "$root/usr/share/svcprog/spool/pln2.spl" </dev/null >"$scratch/pxsend.log" 2>&1 ||
  { cat "$scratch/pxsend.log"; fail "pxsend of the shipped spool file"; }
"$root/usr/bin/vprinter" show >/dev/null || fail "vprinter show"
ls "$scratch/printer/pages/"page-*.png >/dev/null 2>&1 || fail "no page printed"
SVC_PORT=/dev/parport0 "$root/usr/bin/ppdev-model" -- "$root/usr/bin/pxsend" \
  "$root/usr/share/svcprog/spool/pln2.spl" </dev/null >"$scratch/ppdev.log" 2>&1 ||
  { cat "$scratch/ppdev.log"; fail "pxsend under ppdev-model"; }
status=0
wait $lintian || status=$?
lintian=""
[ $status = 0 ] || { cat "$scratch/lintian.log" "$scratch/lintian.err"; fail "lintian failed"; }
if grep -E '^[EWIPX]: ' "$scratch/lintian.log"; then fail "lintian tags"; fi

echo "package ok: ${deb##*/}, $elves binaries hardened, reproducible, lintian-clean; Depends: $depends"
echo "the two builds took $built s, the checks $((SECONDS - built)) s"
