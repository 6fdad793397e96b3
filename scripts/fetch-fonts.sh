#!/usr/bin/env bash
# Fetches the interface font (Poppins, SIL Open Font Licence) from its npm
# package into third_party/fonts/, where the build embeds it. Idempotent;
# without npm or the registry the build falls back to the system sans-serif.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEST="$ROOT/third_party/fonts/poppins"
PACKAGE="@fontsource/poppins"
# A failed fetch is not tried again for a day: without the registry npm takes
# more than a minute to give up, and this runs before every build.
FAILED="$ROOT/third_party/fonts/.poppins-fetch-failed"

if ls "$DEST"/*.woff >/dev/null 2>&1; then
  exit 0
fi
if [ -n "$(find "$FAILED" -mmin -1440 2>/dev/null)" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-fonts: npm not found; the system sans-serif font will be used" >&2
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && timeout 300 npm pack --silent "$PACKAGE" >/dev/null 2>&1); then
  echo "fetch-fonts: could not fetch $PACKAGE; the system sans-serif font will be used" \
       "(tried again after a day, or at once when $FAILED is removed)" >&2
  mkdir -p "$(dirname "$FAILED")" && touch "$FAILED"
  exit 0
fi
rm -f "$FAILED"
tarball="$(ls "$work"/*.tgz 2>/dev/null | head -n1)"
[ -n "$tarball" ] || exit 0
mkdir -p "$work/x" "$DEST"
tar -xzf "$tarball" -C "$work/x" || exit 0
for weight in 400 500 600 700; do
  for subset in latin latin-ext; do
    f="$work/x/package/files/poppins-$subset-$weight-normal.woff"
    [ -f "$f" ] && cp "$f" "$DEST/"
  done
done
[ -f "$work/x/package/LICENSE" ] && cp "$work/x/package/LICENSE" "$DEST/LICENSE"
echo "fetch-fonts: Poppins placed in $DEST"
