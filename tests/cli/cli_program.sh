#!/usr/bin/env bash
# mirrotone-invert as a user meets it: its exit statuses and one-line messages,
# no output left behind by a failing or interrupted run, an existing output
# kept on failure, the usual permissions, and the installed program.
# Usage: cli_program.sh PROGRAM BUILD_DIR
set -uo pipefail
program=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The container format sox reads in a file, or nothing.
ReadFormat() {
  soxi -t "$1" 2>/dev/null | tr '[:lower:]' '[:upper:]'
}

sox -q -n -r 16000 -b 16 speech.wav synth 1 sine 300-3000
sox -q speech.wav speech.flac
sox -q -n -r 800 slow.wav synth 0.5 sine 100
echo "not a sound" > text.wav
mkdir folder

# expect STATUS MESSAGE -- ARGUMENTS...: the run fails with STATUS, says MESSAGE
# on one line of standard error, and leaves no file in out/.
expect() {
  local status=$1 message=$2
  shift 3
  rm -rf out && mkdir out
  "$program" "$@" </dev/null >/dev/null 2>err
  local got=$?
  [ "$got" -eq "$status" ] || fail "$* exited $got, not $status"
  grep -qF -- "$message" err || fail "$* said '$(cat err)', not '$message'"
  [ "$(wc -l <err)" -eq 1 ] || fail "$* said more than one line: $(cat err)"
  [ -z "$(ls -A out)" ] || fail "$* left $(ls -A out)"
}

expect 1 "missing.wav: No such file or directory" -- missing.wav out/x.wav
expect 1 "text.wav: Format not recognised" -- text.wav out/x.wav
expect 1 "folder: Is a directory" -- folder out/x.wav
expect 1 "slow.wav: its rate of 800 Hz is outside 1000..768000" -- slow.wav out/x.wav
expect 2 "--point: 900 is outside 1000..5100" -- --point 900 speech.wav out/x.wav
expect 2 "--point: 5101 is outside 1000..5100" -- --point=5101 speech.wav out/x.wav
expect 2 "--highpass: 40 is outside 50..1500" -- --highpass 40 speech.wav out/x.wav
expect 2 "--point: 'abc' is not a whole number" -- --point abc speech.wav out/x.wav
expect 2 "raw input needs its rate: --rate N" -- --raw - out/x.wav
expect 2 "--rate is for raw input only" -- --rate 8000 speech.wav out/x.wav
expect 2 "unknown option --speed" -- --speed 2 speech.wav out/x.wav
expect 2 "give an INPUT and an OUTPUT" -- speech.wav
expect 2 "give one INPUT and one OUTPUT, or --output-dir DIR for 3 files" -- \
  speech.wav speech.flac out/x.wav
expect 2 "--rate: 99999999999 is outside 1000..768000" -- --raw --rate 99999999999 - out/x.wav
expect 2 "--carrier: 6000 is outside 300..5400" -- --carrier 6000 speech.wav out/x.wav
expect 2 "give --point or --carrier, not both" -- --point 4200 --carrier 3000 speech.wav out/x.wav
expect 2 "--jobs is for --output-dir" -- --jobs 2 speech.wav out/x.wav
expect 2 "would both be written to out/speech.wav" -- --output-dir out speech.wav folder/../speech.wav
expect 2 "out/x.xyz: unknown sound format '.xyz'" -- speech.wav out/x.xyz
expect 2 "out/x: no extension" -- speech.wav out/x
expect 2 "--type: unknown sound format 'mp9'" -- --type mp9 speech.wav out/x
expect 1 "out/x.opus: Opus only supports sample rates of 8000" -- --out-rate 44100 speech.wav out/x.opus  # Opus takes no 44.1 kHz
expect 1 "out/none/x.wav: cannot write beside it: No such file or directory" -- \
  speech.wav out/none/x.wav

# A piped FLAC input, on standard input itself.
rm -rf out && mkdir out
cat speech.flac | "$program" - out/x.wav 2>err
[ $? -eq 1 ] && grep -qF "FLAC and Ogg cannot be read from a pipe" err && [ -z "$(ls -A out)" ] ||
  fail "piped FLAC: $(cat err)"

# Audio is not written to a terminal.
if command -v script >/dev/null; then
  script -qec "$program speech.wav -" /dev/null >typescript 2>&1
  [ $? -eq 1 ] || fail "writing to a terminal did not fail"
  grep -qF "standard output is a terminal" typescript || fail "terminal: $(cat typescript)"
fi

# A failing run keeps an existing output as it was.
echo "keep me" > kept.wav
"$program" text.wav kept.wav 2>/dev/null
[ "$(cat kept.wav)" = "keep me" ] || fail "a failing run replaced the existing output"

# Success replaces it, with the usual permissions and nothing left beside it.
(umask 022 && "$program" --quiet --overwrite speech.wav kept.wav) || fail "the run failed"
[ "$(stat -c %a kept.wav)" = 644 ] || fail "the output's permissions are $(stat -c %a kept.wav)"
(umask 027 && "$program" --quiet speech.flac new.flac) || fail "the FLAC run failed"
[ "$(stat -c %a new.flac)" = 640 ] || fail "the output's permissions are $(stat -c %a new.flac)"
[ -z "$(ls -A | grep partial)" ] || fail "left behind: $(ls -A | grep partial)"

# Interrupted: no output, no partial file.
mkfifo live
for signal in INT TERM; do
  rm -rf out && mkdir out
  "$program" --raw --rate 8000 - out/x.wav <live &
  pid=$!
  exec 3>live
  head -c 100000 /dev/zero >&3
  for _ in $(seq 50); do
    [ -n "$(ls -A out)" ] && break
    sleep 0.1
  done
  [ -n "$(ls -A out)" ] || fail "SIG$signal: no partial file to remove appeared"
  kill -s "$signal" "$pid"
  wait "$pid" 2>/dev/null
  exec 3>&-
  [ -z "$(ls -A out)" ] || fail "SIG$signal left $(ls -A out)"
done

# The silence warning, and none with --quiet.
"$program" --point 2000 speech.wav low.wav 2>err || fail "point 2000 failed"
grep -qF "points below 2560 give silence" err || fail "no silence warning: $(cat err)"
"$program" --quiet -y --point 2000 speech.wav low.wav 2>err
[ ! -s err ] || fail "--quiet still said: $(cat err)"

# A batch: every good file written under its own name and format, the bad one
# named, the rest run on, and exit 1.
rm -rf out
"$program" --output-dir out --jobs 2 speech.wav text.wav speech.flac >said 2>err
[ $? -eq 1 ] || fail "a batch with a bad file did not exit 1"
[ "$(ReadFormat out/speech.wav)" = WAV ] && [ "$(ReadFormat out/speech.flac)" = FLAC ] ||
  fail "the batch's outputs: $(ls out)"
[ ! -e out/text.wav ] || fail "the bad file left an output"
grep -qF "text.wav: Format not recognised" err && grep -qF "1 of 3 files failed" err ||
  fail "the batch said: $(cat err)"
[ "$(sort said)" = "$(printf 'speech.flac -> out/speech.flac\nspeech.wav -> out/speech.wav')" ] ||
  fail "the batch's lines: $(cat said)"

# The help, the version, and the program and its manual page installed.
# Read whole first: grep -q stops reading at its match, and the help's second
# write would then meet a closed pipe.
"$program" --help >help.txt || fail "--help failed"
grep -qF "(at 4200: 3531 Hz)" help.txt || fail "--help lacks the mapping"
"$program" --version | grep -qE "^mirrotone-invert \(Mirrotone\) [0-9.]+$" || fail "--version"
if cmake --install "$build_dir" --component mirrotone_invert --prefix "$work/prefix" >/dev/null; then
  "$work/prefix/bin/mirrotone-invert" --version >/dev/null || fail "the installed --version"
  if command -v help2man >/dev/null; then
    [ -s "$work/prefix/share/man/man1/mirrotone-invert.1" ] || fail "no manual page installed"
  fi
else
  fail "cmake --install failed"
fi

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
