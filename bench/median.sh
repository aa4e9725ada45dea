# Sourced by the benchmark scripts.

# The median of the numbers given (the lower middle of an even count); nothing when none.
median() {
    printf '%s\n' "$@" | { grep . || true; } | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'
}
