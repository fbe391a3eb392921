#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds the fuzz harnesses and runs one bounded campaign per tool, one after
# another, on one core each; then minimizes every crash and hang found and
# collects the results.
#
#   fuzz/run.sh MINUTES [tool...]      tools: pcmtap easytap linkscan jumpcheck pcmpress
#
# Build and work folders lie outside version control:
#   FUZZ_BUILD (default: build-fuzz in the repository), work in $FUZZ_BUILD/work.
# Each tool keeps its growing corpus in work/<tool>/corpus between runs;
# raw findings land in work/<tool>/artifacts, minimized ones in
# work/<tool>/minimized, and a summary line per tool in work/summary.txt.
set -eu

[ $# -ge 1 ] || { echo "usage: $0 MINUTES [tool...]" >&2; exit 2; }
minutes=$1
shift
tools=${*:-"pcmtap easytap linkscan jumpcheck pcmpress"}

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=$build/work
mkdir -p "$build" "$work"

libs=$(pkg-config --cflags --libs taglib flac vorbisfile vorbisenc vorbis ogg)
flags="-std=c++17 -O1 -g -Wall -Wextra -I$root"

echo "run.sh: building in $build" >&2
# shellcheck disable=SC2086
clang++ $flags -o "$build/make_seeds" "$root/fuzz/make_seeds.cpp" $libs -lm
for tool in $tools; do
	# pcmpress's harness decodes its stream with the tests' own decoder.
	extra=
	[ "$tool" = pcmpress ] && extra="-I$root/tests/support $root/tests/support/fixtures.cpp"
	# shellcheck disable=SC2086
	clang++ $flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
		-o "$build/${tool}_fuzz" "$root/fuzz/${tool}_fuzz.cpp" $extra $libs
done

seeds=$work/seeds
mkdir -p "$seeds/ogg" "$seeds/pcm" "$seeds/fault"
"$build/make_seeds" ogg "$seeds/ogg"
"$build/make_seeds" pcm "$seeds/pcm"
"$build/make_seeds" setup-fault "$seeds/fault"

# libvorbisfile leaks a few bytes on some damaged inputs (docs/hacking.md);
# with leak checks on, every such input would end a fuzzing job.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for tool in $tools; do
	dir=$work/$tool
	mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/minimized"
	case $tool in
	pcmpress) seeddirs="$seeds/pcm" maxlen=32768 ;;
	*)
		seeddirs="$seeds/ogg $seeds/fault" maxlen=65536
		# What the other decoding tools' campaigns found is a good start.
		for other in pcmtap easytap linkscan jumpcheck; do
			[ "$other" != "$tool" ] && [ -d "$work/$other/corpus" ] &&
				seeddirs="$seeddirs $work/$other/corpus"
		done
		;;
	esac
	echo "run.sh: $tool for $minutes minutes" >&2
	# One worker at a time; fork mode goes on after a crash or a hang
	# instead of ending the campaign at the first one.
	# shellcheck disable=SC2086
	(cd "$dir" && "$build/${tool}_fuzz" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
		-ignore_ooms=1 -max_total_time=$((minutes * 60)) -timeout=10 \
		-rss_limit_mb=2048 -max_len=$maxlen -print_final_stats=1 \
		-artifact_prefix="$dir/artifacts/" corpus $seeddirs) >"$dir/fuzz.log" 2>&1 || true

	for artifact in "$dir"/artifacts/crash-* "$dir"/artifacts/timeout-* \
		"$dir"/artifacts/oom-* "$dir"/artifacts/leak-*; do
		[ -f "$artifact" ] || continue
		name=$(basename "$artifact")
		[ -f "$dir/minimized/$name" ] && continue
		# A leak reproduces only with leak checks on; anything else is
		# minimized without them, so it cannot drift into a leak.
		case $name in
		leak-*) leaks=1 ;;
		*) leaks=0 ;;
		esac
		# -max_total_time bounds each minimizing step, not all of them.
		(cd "$dir" && ASAN_OPTIONS=detect_leaks=$leaks timeout 300 "$build/${tool}_fuzz" \
			-minimize_crash=1 -max_total_time=120 \
			-timeout=10 -rss_limit_mb=2048 \
			-exact_artifact_path="$dir/minimized/$name" "$artifact") \
			>"$dir/minimize-$name.log" 2>&1 || true
		# A hang or an out-of-memory case is kept as found when it does
		# not minimize.
		[ -f "$dir/minimized/$name" ] || cp "$artifact" "$dir/minimized/$name"
	done

	last=$(grep -E '^#[0-9]+' "$dir/fuzz.log" | tail -n 1 || true)
	execs=$(printf '%s\n' "$last" | sed -n 's/^#\([0-9]*\).*/\1/p')
	rate=$(( ${execs:-0} / (minutes * 60) ))
	crashes=$(find "$dir/artifacts" -name 'crash-*' | wc -l)
	hangs=$(find "$dir/artifacts" -name 'timeout-*' | wc -l)
	ooms=$(find "$dir/artifacts" -name 'oom-*' | wc -l)
	corpus=$(find "$dir/corpus" -type f | wc -l)
	line="$tool: $minutes min, ${execs:-?} executions, $rate exec/s on average, crashes $crashes, hangs $hangs, out of memory $ooms, corpus $corpus"
	echo "$line" | tee -a "$work/summary.txt" >&2
done
