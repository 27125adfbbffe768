#!/usr/bin/env bash
# The resource generators in tools/ against what they wrote: each writes into a
# scratch folder, and every file written there must equal the committed one,
# byte for byte.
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
while read -r file; do
  cmp "$out/$file" "$root/resources/$file" || status=1
done < <(cd "$out" && find . -type f | sort)
exit "$status"
