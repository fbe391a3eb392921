#!/bin/sh
# SPDX-License-Identifier: ISC
# Benchmarks of the tools against bare loops that make the same library calls
# and do nothing with the results (bench/bare_*.cpp), on generated music at 1
# and 10 minutes. Prints one table: instruction counts under callgrind, median
# CPU time (user + system) of several runs, and peak resident memory; then
# the instructions of pcmpress's conversion of 24-bit, float and 5.1 WAV
# input, 16-bit AIFF and float CAF, and of its decoding of 16-bit FLAC.
#
# Environment:
#   BUILD                 build directory (default: build), made with the
#                         tools' normal flags, not the sanitizer build
#   BENCH_REPS            runs per CPU-time figure (default 5); tool and bare
#                         loop take turns
#   BENCH_CALLGRIND_LONG  1: also count instructions on the 10-minute inputs
#                         (some half an hour more); default 0: 1 minute only
#   BENCH_DIR             where the generated inputs go (default: out/bench)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
reps=${BENCH_REPS:-5}
long_callgrind=${BENCH_CALLGRIND_LONG:-0}
work=${BENCH_DIR:-$root/out/bench}

bin=$build/bin
benchbin=$build/bench
for program in "$bin/pcmtap" "$bin/pcmpress" "$bin/easytap" "$bin/jumpcheck" \
	"$benchbin/bench-makewav" "$benchbin/bench-maketags" "$benchbin/bench-encode" "$benchbin/bench-measure" \
	"$benchbin/bench-bare-decode" "$benchbin/bench-bare-encode" \
	"$benchbin/bench-bare-ovread" "$benchbin/bench-bare-seek"; do
	if [ ! -x "$program" ]; then
		echo "bench: $program missing; build first (cmake --build $build)" >&2
		exit 1
	fi
done
if grep -q '^VT_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
	echo "bench: $build is a sanitizer build; use a normal one" >&2
	exit 1
fi
if ! command -v valgrind >/dev/null 2>&1; then
	echo "bench: valgrind missing; run scripts/setup.sh" >&2
	exit 1
fi
if ! command -v sox >/dev/null 2>&1; then
	echo "bench: sox missing (it writes the FLAC input); run scripts/setup.sh" >&2
	exit 1
fi

mkdir -p "$work"

# Inputs: music of 1 and 10 minutes as WAV, encoded at quality 0.1 by
# pcmpress and at quality 0.9 by bench-encode. pcmpress is also measured at
# -q 5 and -b 128 against the bare loop of the same set-up. Kept between runs.
for minutes in 1 10; do
	wav=$work/music-${minutes}m.wav
	if [ ! -s "$wav" ]; then
		echo "bench: making $wav" >&2
		"$benchbin/bench-makewav" $((minutes * 60)) > "$wav.part"
		mv "$wav.part" "$wav"
	fi
	if [ ! -s "$work/music-${minutes}m-q01.ogg" ]; then
		"$bin/pcmpress" < "$wav" > "$work/q01.part" 2>/dev/null
		mv "$work/q01.part" "$work/music-${minutes}m-q01.ogg"
	fi
	if [ ! -s "$work/music-${minutes}m-q09.ogg" ]; then
		"$benchbin/bench-encode" 0.9 < "$wav" > "$work/q09.part"
		mv "$work/q09.part" "$work/music-${minutes}m-q09.ogg"
	fi
done

# pcmpress's other sample types and containers, 1 minute each: the file,
# named by its type and container, and the floats its samples stand for,
# which the bare loop copies as they are.
for input in s24.wav f32.wav six.wav aiff.aiff caf.caf; do
	type=${input%.*}
	if [ ! -s "$work/music-1m-$input" ]; then
		"$benchbin/bench-makewav" 60 $type "$work/music-1m-$type.floats" > "$work/$type.part"
		mv "$work/$type.part" "$work/music-1m-$input"
	fi
done

# FLAC, 16-bit stereo at 44.1 kHz: the 1-minute music through SoX's FLAC
# writer (libFLAC, blocks of 4,096 frames), and the floats it stands for.
if [ ! -s "$work/music-1m.flac" ]; then
	"$benchbin/bench-makewav" 60 s16 "$work/music-1m-s16.floats" > "$work/s16.part"
	sox -t wav "$work/s16.part" -t flac "$work/flac.part"
	rm -f "$work/s16.part"
	mv "$work/flac.part" "$work/music-1m.flac"
fi

# Total instructions (Ir) of one run under callgrind.
instructions() { # input program [arguments]
	input=$1
	shift
	valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
		--log-file="$work/callgrind.log" "$@" < "$input" > /dev/null 2>&1 || {
		echo "bench: $* < $input failed under callgrind" >&2
		exit 1
	}
	awk '/^(totals|summary):/ { print $2; exit }' "$work/callgrind.out"
}

results=$work/results.txt
: > "$results"

# One line of results: case, target, minutes, Ir tool and bare, median CPU
# tool and bare, least CPU tool and bare, peak RSS tool and bare.
measure() { # name target tool bare input minutes
	name=$1 target=$2 tool=$3 bare=$4 input=$5 minutes=$6
	echo "bench: $name, $minutes min" >&2
	set -- $("$benchbin/bench-measure" "$reps" "$input" "$tool" "$bare")
	tool_cpu=$1 tool_least=$2 tool_rss=$3 bare_cpu=$4 bare_least=$5 bare_rss=$6
	tool_ir=- bare_ir=-
	if [ "$minutes" = 1 ] || [ "$long_callgrind" = 1 ]; then
		# A program and its arguments, split at the blanks.
		tool_ir=$(instructions "$input" $tool)
		bare_ir=$(instructions "$input" $bare)
	fi
	echo "$name $target $minutes $tool_ir $bare_ir $tool_cpu $bare_cpu $tool_least $bare_least" \
		"$tool_rss $bare_rss" >> "$results"
}

loadbefore=$(cut -d' ' -f1-3 /proc/loadavg)
for minutes in 1 10; do
	wav=$work/music-${minutes}m.wav
	q01=$work/music-${minutes}m-q01.ogg
	q09=$work/music-${minutes}m-q09.ogg
	measure pcmtap/q0.1 1.03 "$bin/pcmtap" "$benchbin/bench-bare-decode" "$q01" $minutes
	measure pcmtap/q0.9 1.03 "$bin/pcmtap" "$benchbin/bench-bare-decode" "$q09" $minutes
	measure pcmpress 1.01 "$bin/pcmpress" "$benchbin/bench-bare-encode" "$wav" $minutes
	measure pcmpress/q5 1.01 "$bin/pcmpress -q 5" "$benchbin/bench-bare-encode -q 5" "$wav" $minutes
	measure pcmpress/b128 1.01 "$bin/pcmpress -b 128" "$benchbin/bench-bare-encode -b 128" "$wav" $minutes
	measure easytap/q0.1 1.01 "$bin/easytap" "$benchbin/bench-bare-ovread" "$q01" $minutes
	measure easytap/q0.9 1.01 "$bin/easytap" "$benchbin/bench-bare-ovread" "$q09" $minutes
	measure jumpcheck/q0.1 1.02 "$bin/jumpcheck" "$benchbin/bench-bare-seek" "$q01" $minutes
done
# The conversion of the other sample types: pcmpress on the file against
# the bare loop fed the same floats, as many frames at a time as pcmpress
# reads (4,096 bytes of 24-bit stereo: 682; float stereo: 512; 16-bit 5.1:
# 341; 16-bit stereo: 1,024).
conversions=$work/conversions.txt
: > "$conversions"
for case in "s24.wav 2 682" "f32.wav 2 512" "six.wav 6 341" "aiff.aiff 2 1024" "caf.caf 2 512"; do
	set -- $case
	type=${1%.*}
	echo "bench: pcmpress/$type, 1 min, instructions" >&2
	tool_ir=$(instructions "$work/music-1m-$1" "$bin/pcmpress")
	bare_ir=$(instructions "$work/music-1m-$type.floats" "$benchbin/bench-bare-encode" $2 44100 $3)
	echo "pcmpress/$type $2 $tool_ir $bare_ir" >> "$conversions"
done
# FLAC: libFLAC's decoding and the conversion against the same floats fed
# to the bare loop, 1,024 frames at a time (the blocks the floats come in).
echo "bench: pcmpress/flac, 1 min, instructions" >&2
tool_ir=$(instructions "$work/music-1m.flac" "$bin/pcmpress")
bare_ir=$(instructions "$work/music-1m-s16.floats" "$benchbin/bench-bare-encode" 2 44100 1024)
echo "pcmpress/flac 2 $tool_ir $bare_ir" >> "$conversions"
# pcmpress on many tags: instructions and peak memory against the number of
# fields, which the bounds (10,000 fields, 24 MiB, 10,000 ID3v2 frames
# handed to TagLib) keep flat beyond them.
tagged=$work/tags.txt
: > "$tagged"
for case in "aiff 1000" "aiff 10000" "aiff 60000" "aiff 600000" "wav 10000" "wav 100000" "wav 880000"; do
	set -- $case
	input=$work/tags-$1-$2
	[ -s "$input" ] || "$benchbin/bench-maketags" $1 $2 > "$input"
	echo "bench: pcmpress on $2 tags ($1), instructions and memory" >&2
	ir=$(instructions "$input" "$bin/pcmpress")
	set -- $1 $2 $(stat -c %s "$input") $ir $("$benchbin/bench-measure" 1 "$input" "$bin/pcmpress")
	echo "$1 $2 $3 $4 $7" >> "$tagged"
done
loadafter=$(cut -d' ' -f1-3 /proc/loadavg)
rm -f "$work/callgrind.out" "$work/callgrind.log"

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo);" \
	"load average $loadbefore before, $loadafter after"
echo "build $build ($(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$build/CMakeCache.txt"));" \
	"$(valgrind --version); CPU time: $reps runs each, tool and bare loop taking turns"
echo
sort -s -k1,1 "$results" | awk '
BEGIN {
	printf "%-18s | %-48s| %-25s | %s\n", "", "instructions (callgrind Ir)",
	       "CPU seconds (median)", "peak RSS KiB"
	printf "%-14s %3s | %13s %13s %6s %6s %-6s| %6s %6s %5s %5s | %7s %7s\n",
	       "case", "min", "tool", "bare", "ratio", "target", "", "tool", "bare", "ratio",
	       "least", "tool", "bare"
}
{
	irratio = $5 > 0 ? sprintf("%.4f", $4 / $5) : "-"
	verdict = irratio == "-" ? "" : (irratio + 0 <= $2 + 0 ? "met" : "MISSED")
	printf "%-14s %3s | %13s %13s %6s %6s %-6s| %6.3f %6.3f %5.3f %5.3f | %7d %7d\n",
	       $1, $3, $4, $5, irratio, "<=" $2, verdict, $6, $7, $6 / $7, $8 / $9, $10, $11
	rss[$1, $3] = $10
}
END {
	printf "least: ratio of the fastest runs, the ones the rest of the load disturbed least\n"
	printf "\npeak RSS, 1 min and 10 min (KiB):\n"
	split("pcmtap/q0.1 pcmtap/q0.9 pcmpress easytap/q0.1 easytap/q0.9", same, " ")
	for (i = 1; i <= 5; i++)
		printf "  %-14s %7d %7d  difference %d\n", same[i], rss[same[i], 1],
		       rss[same[i], 10], rss[same[i], 10] - rss[same[i], 1]
	# 44100 frames a second; the 10-minute input has 9 minutes more.
	perframe = (rss["jumpcheck/q0.1", 10] - rss["jumpcheck/q0.1", 1]) * 1024 / (9 * 60 * 44100)
	constant = rss["jumpcheck/q0.1", 1] * 1024 - perframe * 60 * 44100
	printf "  %-14s %7d %7d  %.3f bytes a frame + %.0f KiB\n", "jumpcheck/q0.1",
	       rss["jumpcheck/q0.1", 1], rss["jumpcheck/q0.1", 10], perframe, constant / 1024
}'
echo
echo "pcmpress's conversion (FLAC: decoding and conversion), 1 minute, against the bare loop fed the same floats:"
awk '{
	frames = 60 * 44100
	printf "  %-14s %13s %13s  ratio %.4f  %.2f more a sample\n", $1, $3, $4, $3 / $4,
	       ($3 - $4) / (frames * $2)
}' "$conversions"
echo
echo "pcmpress on many tags (aiff: COUNT text chunks and an ID3 chunk of COUNT frames; wav: an id3 chunk of COUNT frames):"
awk '{ printf "  %-5s %7d fields %9d bytes %13s Ir %7d KiB peak RSS\n", $1, $2, $3, $4, $5 }' "$tagged"
