#!/usr/bin/env bash
# mirrotone-invert's outputs and inputs as a user meets them: an existing file
# replaced only with --overwrite (-y), read-only files, links, FIFOs, devices
# and directories as outputs; float, 24-bit, cut-short and damaged inputs.
# Each case: its exit status, the one line it says, and what is left on disk.
# Usage: cli_outputs.sh PROGRAM
set -uo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

sox -q -n -r 16000 -b 16 speech.wav synth 1 sine 300-3000
frames=$(soxi -s speech.wav)

# run STATUS MESSAGE ARGUMENTS...: the run ends with STATUS and says MESSAGE on
# one line of standard error (nothing when MESSAGE is empty).
run() {
  local status=$1 message=$2
  shift 2
  "$program" --quiet "$@" </dev/null >/dev/null 2>err
  local got=$?
  [ "$got" -eq "$status" ] || fail "$* exited $got, not $status: $(cat err)"
  if [ -z "$message" ]; then
    [ ! -s err ] || fail "$* said '$(cat err)'"
  else
    grep -qF -- "$message" err || fail "$* said '$(cat err)', not '$message'"
    [ "$(wc -l <err)" -eq 1 ] || fail "$* said more than one line: $(cat err)"
  fi
}

# is_sound FILE: a sound of the input's length (counted, as a header written
# to a stream does not say it).
is_sound() {
  [ "$(sox "$1" -t raw - 2>/dev/null | wc -c)" -eq $((frames * 2)) ] ||
    fail "$1 is not a sound of $frames frames"
}

# An existing file: kept without --overwrite, replaced with it, its mode kept.
for flag in "" -y --overwrite; do
  echo old >o.wav && chmod 604 o.wav
  if [ -z "$flag" ]; then
    run 2 "o.wav: exists; --overwrite replaces it" speech.wav o.wav
    [ "$(cat o.wav)" = old ] || fail "o.wav was changed without --overwrite"
  else
    run 0 "" "$flag" speech.wav o.wav
    is_sound o.wav
    [ "$(stat -c %a o.wav)" = 604 ] || fail "$flag: o.wav's mode became $(stat -c %a o.wav)"
  fi
done

# A read-only file is refused, as sox refuses it (root may write it: run as nobody).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chmod 755 "$work"
  chmod 777 .
fi
if [ "$(id -u)" -ne 0 ] || command -v setpriv >/dev/null; then
  echo old >ro.wav && chmod 444 ro.wav
  "${as_user[@]}" "$program" -y speech.wav ro.wav 2>err
  status=$?
  if [ "$status" -ne 1 ] || ! grep -qF "ro.wav: Permission denied" err; then
    fail "read-only: exited $status: $(cat err)"
  fi
  [ "$(cat ro.wav)" = old ] || fail "the read-only file was changed"
fi

# Links: followed to their target, written beside it, the links kept.
mkdir sounds
echo old >sounds/real.wav && chmod 640 sounds/real.wav
ln -s sounds/real.wav second
ln -s second link.wav
run 2 "link.wav: exists; --overwrite replaces it" speech.wav link.wav
run 0 "" -y speech.wav link.wav
[ -L link.wav ] || fail "link.wav was replaced"
[ -L second ] || fail "the second link was replaced"
is_sound sounds/real.wav
[ "$(stat -c %a sounds/real.wav)" = 640 ] || fail "the link's target's mode changed"
ln -s sounds/made.wav dangling.wav
run 0 "" speech.wav dangling.wav
[ -L dangling.wav ] || fail "the dangling link was replaced"
is_sound sounds/made.wav

# A FIFO with a reader, without --overwrite: written into, still a FIFO.
mkfifo fifo.wav
cat fifo.wav >got.wav &
reader=$!
run 0 "" speech.wav fifo.wav
wait "$reader"
[ -p fifo.wav ] || fail "the FIFO was replaced"
is_sound got.wav
mkfifo fifo.flac
cat fifo.flac >got.flac &
reader=$!
run 0 "" speech.wav fifo.flac
wait "$reader"
is_sound got.flac

# Devices and descriptors: written into.
run 0 "" speech.wav /dev/null
"$program" --quiet speech.wav /dev/stdout >redirected.wav 2>err || fail "/dev/stdout: $(cat err)"
is_sound redirected.wav
"$program" --quiet speech.wav /dev/stdout 2>err | cat >piped.wav
is_sound piped.wav
if command -v script >/dev/null; then
  script -qec "$program speech.wav /dev/stdout" /dev/null >typescript 2>&1
  [ $? -eq 1 ] || fail "writing to a terminal through /dev/stdout did not fail"
  grep -qF "/dev/stdout: is a terminal" typescript || fail "terminal: $(cat typescript)"
fi

# Directories, and a command-line mistake in the extension.
mkdir folder folder.wav
for output in folder folder.wav; do
  run 1 "$output: Is a directory" speech.wav "$output"
  run 1 "$output: Is a directory" -y speech.wav "$output"
done
run 2 "x.xyz: unknown sound format '.xyz'" speech.wav x.xyz
[ ! -e x.xyz ] || fail "x.xyz was written"

# The input as its own output: replaced only when asked, and then safely.
cp speech.wav self.wav
run 2 "self.wav: exists; --overwrite replaces it" self.wav self.wav
cmp -s self.wav speech.wav || fail "self.wav changed without --overwrite"
run 0 "" -y self.wav self.wav
is_sound self.wav
cmp -s self.wav speech.wav && fail "self.wav was not inverted"

# Inputs: float and 24-bit at full level come out at full level.
for encoding in "-e floating-point -b 32" "-e floating-point -b 64" "-b 24"; do
  # shellcheck disable=SC2086
  sox speech.wav $encoding level.wav
  run 0 "" -y level.wav level-out.wav
  peak=$(sox level-out.wav -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
  awk -v p="$peak" 'BEGIN { exit !(p > 0.5) }' || fail "$encoding came out at a peak of $peak"
done

# A float input beyond full scale (which sox would clip on writing it): clipped,
# with one warning.
python3 - <<'PYTHON'
import math, struct
samples = [1.5 * math.sin(i / 5) for i in range(16000)]
data = struct.pack("<%df" % len(samples), *samples)
fmt = struct.pack("<HHIIHH", 3, 1, 16000, 64000, 4, 32)
with open("loud.wav", "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 24 + 8 + len(data)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
    out.write(b"data" + struct.pack("<I", len(data)) + data)
PYTHON
"$program" loud.wav loud-out.wav 2>err || fail "loud.wav: $(cat err)"
[ "$(grep -c "beyond full scale" err)" -eq 1 ] || fail "clipping: $(cat err)"

# A file cut short: read to its end, with one warning; its sound written.
head -c $((44 + frames)) speech.wav >cut.wav
"$program" cut.wav cut-out.wav 2>err || fail "cut.wav: $(cat err)"
[ "$(grep -c "cut.wav: ends early: its header gives $frames frames" err)" -eq 1 ] ||
  fail "cut.wav: $(cat err)"
[ "$(soxi -s cut-out.wav)" = $((frames / 2)) ] || fail "cut.wav's sound was not all written"
# The same through a pipe, where only what arrives tells; a stream's "until the
# end" is no cause for a warning.
head -c $((44 + frames)) speech.wav | "$program" -y - cut-out.wav 2>err || fail "cut.wav on a pipe: $(cat err)"
[ "$(grep -c "standard input: ends early: its header gives $frames frames" err)" -eq 1 ] ||
  fail "cut.wav on a pipe: $(cat err)"
"$program" --quiet speech.wav - | "$program" -y - streamed.wav 2>err || fail "streamed: $(cat err)"
[ ! -s err ] || fail "a streamed WAV was warned of: $(cat err)"

# A header without a rate.
cp speech.wav rate0.wav
printf '\0\0\0\0' | dd of=rate0.wav bs=1 seek=24 conv=notrunc status=none
run 1 "rate0.wav: its header gives a sample rate of 0 Hz" rate0.wav x.wav

leftovers=$(find . -name '*partial*')
[ -z "$leftovers" ] || fail "left behind: $leftovers"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
