#!/bin/sh
# SPDX-License-Identifier: ISC
# The round trip on a built-in input: make a few seconds of stereo 44.1 kHz
# audio, encode it with pcmpress, decode it with pcmtap and easytap, draw the
# spectrograms of input and decoded output, report on it with linkscan and
# run jumpcheck's seek test on it. Writes into out/ (or $OUT).
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
BIN=$(cd "$BUILD/bin" && pwd)
OUT=${OUT:-out}
SECONDS_OF_AUDIO=${SECONDS_OF_AUDIO:-8}
mkdir -p "$OUT"

now() { date +%s.%N; }
elapsed() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.3f s", to - from }'; }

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
echo "bit rate        $(awk -v bytes="$oggbytes" -v seconds="$SECONDS_OF_AUDIO" \
	'BEGIN { printf "%.1f kbit/s", bytes * 8 / seconds / 1000 }')"
echo "encode time     $(elapsed "$start" "$encoded")"
echo "decode time     $(elapsed "$encoded" "$decoded")"
echo "pcmtap said:"
sed 's/^/    /' "$OUT/pcmtap.log"

# Spectrograms of the input (above) and of pcmtap's output (below), each
# 1024 x 384 on the same axes: time over the input (up to the last whole
# hop), 0 to 22,050 Hz, dBFS. showspectrumpic draws the axes and the
# legend, but its own plot of a few seconds shows a steady tone over a
# broad floor near -80 dBFS (ffmpeg 5.1), which would hide the codec's
# noise; so the plot is drawn by showspectrum, one window per hop of the
# input and 1024 hops in all, and laid over the first where it draws its
# plot at that size, at (141, 64). The picture is 1306 x 1024.
spectrum=$OUT/demo-spectrum.png
if command -v ffmpeg > /dev/null 2>&1; then
	width=1024 height=384 window=768 # showspectrum's window: twice the height
	frames=$(( ($(wc -c < "$OUT/demo.wav") - 44) / 4 ))
	hop=$((frames / width))
	[ "$hop" -lt "$window" ] || hop=$((window - 1))
	span=$((hop * width))
	overlap=$(awk -v window="$window" -v hop="$hop" 'BEGIN { printf "%.9f", (window - hop - 0.5) / window }')
	panel() { # audio input label, output label, title
		echo "[$1]atrim=end_sample=$span,asplit[$2a][$2b];"
		echo "[$2a]showspectrumpic=s=${width}x$height:legend=1[$2axes];"
		echo "[$2b]showspectrum=s=${width}x$height:slide=fullframe:overlap=$overlap:scale=log:color=intensity,"
		echo "trim=end_frame=1,setpts=PTS-STARTPTS[$2plot];"
		echo "[$2axes][$2plot]overlay=141:64,drawtext=text='$3':x=(w-tw)/2:y=10:fontsize=20:fontcolor=white[$2];"
	}
	graph="$(panel 0:a input 'input\: demo.wav')$(panel 1:a decoded 'decoded\: pcmpress, then pcmtap')"
	graph="$graph[input][decoded]vstack"
	if [ "$hop" -gt 0 ] && ffmpeg -nostdin -v error -y -i "$OUT/demo.wav" \
		-f s16le -ar 44100 -ac 2 -i "$OUT/demo.raw" \
		-filter_complex "$graph" -frames:v 1 -update 1 "$spectrum"; then
		echo "spectrogram     $spectrum (input above, decoded below)"
	else
		echo "spectrogram     not drawn (ffmpeg failed, or the input is too short)"
	fi
else
	echo "spectrogram     not drawn: ffmpeg is not installed (scripts/setup.sh installs it)"
fi

echo "== linkscan < $OUT/demo.ogg"
"$BIN/linkscan" < "$OUT/demo.ogg"

echo "== easytap < $OUT/demo.ogg > $OUT/demo-easy.raw"
"$BIN/easytap" < "$OUT/demo.ogg" > "$OUT/demo-easy.raw"
"$BUILD/demo/demo-compare" "$OUT/demo.wav" "$OUT/demo-easy.raw"

echo "== jumpcheck < $OUT/demo.ogg (5000 random seeks)"
(cd "$OUT" && "$BIN/jumpcheck" < demo.ogg 2> jumpcheck.log) && status=0 || status=$?
tr '\r' '\n' < "$OUT/jumpcheck.log" | grep -v '^[[:space:]]*$' | grep -v '^	[0-9]' | grep -v '^loading'
echo "jumpcheck exit status $status"
exit "$status"
