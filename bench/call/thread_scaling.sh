#!/usr/bin/env bash
# Whole runs of `meltova call` at several thread counts, for one or more builds, interleaved (build A, build B, A,
# B, ...) so that the load of a shared machine falls on all of them alike. Prints the median over the rounds of the
# CPU seconds (user + system), wall seconds, peak RSS and minor page faults of each build and thread count, and the
# CPU of each thread count against one thread.
#
#   bench/call/thread_scaling.sh -d /work/data/sim20mb -t "1 8 16" -r 3 -o "--no-ml" old=/path/meltova new=build/release/meltova
set -euo pipefail

data=/work/data/sim20mb
threads="1 4 8 16"
rounds=3
options="--no-ml"
while getopts "d:t:r:o:" flag; do
    case $flag in
        d) data=$OPTARG ;;
        t) threads=$OPTARG ;;
        r) rounds=$OPTARG ;;
        o) options=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-d data] [-t threads] [-r rounds] [-o options] name=binary..." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for round in $(seq "$rounds"); do
    for t in $threads; do
        for build in "$@"; do
            name=${build%%=*}
            binary=${build#*=}
            # shellcheck disable=SC2086
            /usr/bin/time -f "%U %S %e %M %R" -o "$work/time" "$binary" call $options -@"$t" -r "$data/ref.fa" \
                "$data/aligned.bam" -o "$work/out.vcf.gz" --bed "$work/out.bed.gz" 2>/dev/null
            read -r user sys wall rss faults < "$work/time"
            echo "$name $t $(echo "$user + $sys" | bc) $wall $rss $faults" >> "$work/runs"
        done
    done
done

# Medians per build and thread count.
printf "%-8s %7s %8s %8s %9s %9s %9s\n" build threads cpu_s wall_s rss_mb faults cpu/1t
for build in "$@"; do
    name=${build%%=*}
    one=""
    for t in $threads; do
        median() { awk -v n="$name" -v t="$t" -v c="$1" '$1 == n && $2 == t { print $c }' "$work/runs" | sort -g |
            awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
        cpu=$(median 3)
        [ -z "$one" ] && [ "$t" = 1 ] && one=$cpu
        ratio=-
        [ -n "$one" ] && ratio=$(echo "scale=2; $cpu / $one" | bc)
        printf "%-8s %7s %8.2f %8.2f %9.0f %9.0f %9s\n" "$name" "$t" "$cpu" "$(median 4)" \
            "$(echo "$(median 5) / 1024" | bc)" "$(median 6)" "$ratio"
    done
done
