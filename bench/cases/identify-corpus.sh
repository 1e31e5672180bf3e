# Identification accuracy over the corpus of bench/identify_corpus.tsv: files made by Debian tools
# (bench/identify_corpus.sh makes them once into $BUILD/identify-corpus) and files already on the
# system, each with its expected PUID. A file agrees when its only identification is the
# expected PUID (a "|" in the manifest separates acceptable answers).
#   IDENTIFY_CORPUS=DIR   the generated files (default $BUILD/identify-corpus; made when missing)
#   BASELINE=BUILD_DIR    also score that build's sorrelbyIdentify, e.g. one of the main branch
#   VERBOSE=1             list every file that does not agree
source "$(dirname "$0")/../lib.sh"
manifest="$BENCH_ROOT/bench/identify_corpus.tsv"
corpus="${IDENTIFY_CORPUS:-$BUILD/identify-corpus}"
if [ ! -d "$corpus/gen" ]; then
  echo "making the corpus in $corpus (once; takes minutes) ..."
  bash "$BENCH_ROOT/bench/identify_corpus.sh" "$corpus" >/dev/null
fi

# score LABEL TOOL: identifies every present file of the manifest and prints the agreement.
score() {
  local label=$1 tool=$2 list out
  [ -x "$tool" ] || { echo "$label: no $tool (build sorrelbyIdentify first)" >&2; return 1; }
  list=$(mktemp)
  out=$(mktemp)
  awk -F'\t' -v c="$corpus" '!/^#/ && NF >= 2 { p = ($1 ~ /^\//) ? $1 : c "/" $1; print p }' "$manifest" |
    while IFS= read -r p; do [ -f "$p" ] && printf '%s\n' "$p"; done > "$list"
  tr '\n' '\0' < "$list" | xargs -0 "$tool" > "$out" 2>/dev/null || true
  awk -F'\t' -v c="$corpus" -v label="$label" -v verbose="${VERBOSE:-}" -v results="$out" '
    BEGIN {
      while ((getline line < results) > 0) {
        split(line, f, "\t")
        if (f[1] in got) got[f[1]] = got[f[1]] "+" f[2]
        else got[f[1]] = f[2]
      }
    }
    /^#/ || NF < 2 { next }
    {
      p = ($1 ~ /^\//) ? $1 : c "/" $1
      total++
      if (!(p in got)) { missing++; next }
      n = split($2, want, "|"); ok = 0; among = 0
      k = split(got[p], ids, "+")
      for (i = 1; i <= n; i++) {
        if (k == 1 && ids[1] == want[i]) ok = 1
        for (j = 1; j <= k; j++) if (ids[j] == want[i]) among = 1
      }
      if (ok) { agree++; next }
      if (among) shared++; else differ++
      if (verbose != "") printf "  %s %s: expected %s, got %s\n", (among ? "shared" : "differ"), $1, $2, got[p]
      byWant[$2 " -> " got[p]]++
    }
    END {
      present = total - missing
      printf "%-10s %d files (%d missing), agree %d (%.1f%%), expected among several %d, different %d\n",
        label, present, missing, agree, present ? 100 * agree / present : 0, shared, differ
      for (k in byWant) printf "  %4d  %s\n", byWant[k], k | "sort -rn"
      close("sort -rn")
    }' "$manifest"
  rm -f "$list" "$out"
}

if [ -n "${BASELINE:-}" ]; then score baseline "$BASELINE/bin/sorrelbyIdentify"; fi
score this "$BUILD/bin/sorrelbyIdentify"
