#!/usr/bin/env bash
# The resource generators in tools/ against what they wrote: each writes into a
# scratch folder, which must hold exactly the committed files, byte for byte.
#
# Usage: generators_test.sh <python3>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
python=$1
out=$(mktemp -d /tmp/mirrotone-generators.XXXXXX)
trap 'rm -rf "$out"' EXIT

mkdir -p "$out/digits" "$out/forms"
"$python" "$root/tools/make_lamp_pictures.py" "$out/lamps"
"$python" "$root/tools/make_digit_strip.py" "$out/digits/digits.bmp"
"$python" "$root/tools/make_window_description.py" "$out/digits/digits.bmp" "$out/forms/Form1"
"$python" "$root/tools/make_icon.py" "$out/icon"

status=0
for folder in lamps digits forms icon; do
  diff -r "$out/$folder" "$root/resources/$folder" || status=1
done
exit "$status"
