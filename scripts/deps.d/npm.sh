#!/usr/bin/env bash
# Fetches the outside font packages the build turns into the music font.
# Idempotent: nothing happens when the unpacked package is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dest="$top/third_party/npm"
package="@vexflow-fonts/bravura"
version="1.0.2"
unpacked="$dest/bravura-$version"

[ -d "$unpacked/package" ] && exit 0
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is missing: the music font cannot be fetched" >&2
  exit 1
fi
mkdir -p "$dest"
tmp=$(mktemp -d "$dest/.fetch.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent "$package@$version" >/dev/null)
mkdir -p "$tmp/unpacked"
tar -xzf "$tmp"/*.tgz -C "$tmp/unpacked"
mv "$tmp/unpacked" "$unpacked"
