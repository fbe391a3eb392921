#!/bin/sh
# The round trip on a built-in input: make a few seconds of stereo 44.1 kHz
# audio, encode it with pcmpress, decode it with pcmtap and easytap, report on
# it with linkscan and run jumpcheck's seek test on it. Writes into out/.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
BIN=$BUILD/bin
OUT=out
SECONDS_OF_AUDIO=${SECONDS_OF_AUDIO:-8}
mkdir -p "$OUT"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l | awk '{printf "%.3f s", $1}'; }

"$BUILD/demo/demo-makewav" "$SECONDS_OF_AUDIO" > "$OUT/demo.wav"

start=$(now)
"$BIN/pcmpress" < "$OUT/demo.wav" > "$OUT/demo.ogg" 2> "$OUT/pcmpress.log"
encoded=$(now)
"$BIN/pcmtap" < "$OUT/demo.ogg" > "$OUT/demo.raw" 2> "$OUT/pcmtap.log"
decoded=$(now)

oggbytes=$(wc -c < "$OUT/demo.ogg")
echo "== round trip: pcmpress then pcmtap on $SECONDS_OF_AUDIO s of generated audio"
"$BUILD/demo/demo-compare" "$OUT/demo.wav" "$OUT/demo.raw"
echo "Ogg bytes       $oggbytes"
echo "bit rate        $(echo "$oggbytes * 8 / $SECONDS_OF_AUDIO / 1000" | bc -l | awk '{printf "%.1f kbit/s", $1}')"
echo "encode time     $(elapsed "$start" "$encoded")"
echo "decode time     $(elapsed "$encoded" "$decoded")"
echo "pcmtap said:"
sed 's/^/    /' "$OUT/pcmtap.log"

echo "== linkscan < $OUT/demo.ogg"
"$BIN/linkscan" < "$OUT/demo.ogg"

echo "== easytap < $OUT/demo.ogg > $OUT/demo-easy.raw"
"$BIN/easytap" < "$OUT/demo.ogg" > "$OUT/demo-easy.raw"
"$BUILD/demo/demo-compare" "$OUT/demo.wav" "$OUT/demo-easy.raw"

echo "== jumpcheck < $OUT/demo.ogg (5000 random seeks)"
(cd "$OUT" && "../$BIN/jumpcheck" < demo.ogg 2> jumpcheck.log) && status=0 || status=$?
tr '\r' '\n' < "$OUT/jumpcheck.log" | grep -v '^[[:space:]]*$' | grep -v '^	[0-9]' | grep -v '^loading'
echo "jumpcheck exit status $status"
exit "$status"
