#!/bin/bash
# The pictures of the guide are what the printer draws: make-pictures.sh
# makes them again from the built programs into a scratch directory, and
# they must be the files of docs/pictures/, byte for byte, no more and no
# fewer.  Each picture the guide shows must be one of them, and together
# they stay small enough to keep in the repository (under 1 MB).
#
#   docs/pictures_test.sh DOCSDIR BINDIR
set -u
DOCS=$1
BIN=$2
FRESH=$(mktemp -d)
trap 'rm -rf "$FRESH"' EXIT
status=0

"$DOCS/make-pictures.sh" "$BIN" "$FRESH" || exit 1

kept=$(cd "$DOCS/pictures" && ls)
made=$(cd "$FRESH" && ls)
if [ "$kept" != "$made" ]; then
  echo "docs/pictures/ and the pictures made differ in their names:"
  diff <(echo "$kept") <(echo "$made") | sed -n 's/^</  only in docs\/pictures:/p; s/^>/  only made now:/p'
  status=1
fi
for name in $made; do
  [ -f "$DOCS/pictures/$name" ] || continue
  if ! cmp -s "$DOCS/pictures/$name" "$FRESH/$name"; then
    echo "docs/pictures/$name is not what the printer draws now (make docs makes it again)"
    status=1
  fi
done

for name in $(grep -o 'pictures/[A-Za-z0-9_.-]*\.png' "$DOCS/reading-check-patterns.md" | sort -u); do
  if [ ! -f "$FRESH/${name#pictures/}" ]; then
    echo "reading-check-patterns.md shows $name, which make-pictures.sh does not make"
    status=1
  fi
done

bytes=$(cat "$FRESH"/*.png | wc -c)
if [ "$bytes" -ge 1048576 ]; then
  echo "the pictures hold $bytes bytes together, over 1 MB"
  status=1
fi
exit $status
