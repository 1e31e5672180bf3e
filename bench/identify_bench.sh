#!/usr/bin/env bash
# Throughput of the identification engine against libmagic (`file --mime-type`), over the PRONOM
# skeleton suite, over real files of 1 KB to 50 MB made here by Debian tools, and over the text
# files of /usr/include (no signature matches them: the text check decides).
#   BUILD=/path/to/build [BASELINE=/path/to/other/build] bench/identify_bench.sh
# With BASELINE, the same runs are also timed against that build's identify_bench (for example
# one of the main branch), to show that a change keeps the engine at least as fast.
source "$(dirname "$0")/lib.sh"
bench="$BUILD/bench/identify_bench"
pronom="${SORRELBY_PRONOM_DIR:-$BENCH_ROOT/../shared/pronom}"
[ -x "$bench" ] || { echo "build identify_bench first: cmake --build $BUILD --target identify_bench" >&2; exit 1; }

set +o pipefail  # `yes | head` ends yes with SIGPIPE
work=$(mktemp -d "$BUILD/identify-bench-XXXXXX")  # mode 0700
trap 'rm -rf "$work"' EXIT
real="$work/real"
mkdir -p "$real"

echo "making real files in $real ..."
text_of() { yes "The quick brown fox jumps over the lazy dog, 0123456789." | head -c "$2" > "$real/$1"; }
for s in 1024 10240 102400 1048576 10485760 52428800; do text_of "text-$s.txt" "$s"; done
for s in 1024 1048576 52428800; do head -c "$s" /dev/urandom > "$real/random-$s.bin"; done
head -c 20971520 /dev/urandom | gzip -1 > "$real/random.gz"
head -c 5242880 /dev/urandom | bzip2 -1 > "$real/random.bz2"
head -c 5242880 /dev/urandom | xz -0 -T1 > "$real/random.xz"
mkdir -p "$work/tree"
for i in 1 2 3; do head -c 10485760 /dev/urandom > "$work/tree/part$i.bin"; done
tar -C "$work/tree" -cf "$real/parts.tar" .
(cd "$work/tree" && zip -q -0 "$real/parts.zip" part1.bin part2.bin part3.bin part1.bin 2>/dev/null || true)
(cd "$work/tree" && head -c 1048576 /dev/urandom > blob.bin && zip -q "$real/small.zip" blob.bin)
mkdir -p "$work/docx/_rels" "$work/docx/word"
cat > "$work/docx/[Content_Types].xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>
XML
echo '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>' > "$work/docx/_rels/.rels"
{ echo '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
  yes '<w:p><w:r><w:t>Sorrelby benchmark paragraph.</w:t></w:r></w:p>' | head -n 20000
  echo '</w:body></w:document>'; } > "$work/docx/word/document.xml"
(cd "$work/docx" && zip -q -r "$real/report.docx" '[Content_Types].xml' _rels word)
if command -v gs >/dev/null; then
  ps="$work/page.ps"
  { echo '%!PS'; for p in $(seq 1 40); do
      echo "/Helvetica findfont 12 scalefont setfont"
      for y in $(seq 40 14 780); do echo "30 $y moveto (Page $p line $y of the Sorrelby identification benchmark.) show"; done
      echo "0.5 setgray 100 100 300 300 rectfill showpage"; done; } > "$ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$real/pages.pdf" "$ps"
  for r in 30 150 600; do
    gs -q -dSAFER -dBATCH -dNOPAUSE -dFirstPage=1 -dLastPage=1 -r$r -sDEVICE=jpeg -sOutputFile="$real/page-$r.jpg" "$ps"
    gs -q -dSAFER -dBATCH -dNOPAUSE -dFirstPage=1 -dLastPage=1 -r$r -sDEVICE=png16m -sOutputFile="$real/page-$r.png" "$ps"
  done
fi
find "$real" -type f | sort > "$work/real.list"
find "$pronom/skeletons" -type f | sort > "$work/skel.list"
headers=/usr/include
find "$headers" -type f | sort > "$work/headers.list"
echo "real set: $(wc -l < "$work/real.list") files, $(du -sh "$real" | cut -f1)"

# libmagic over a list, one process for all files like the engine run; prints files/s.
magic_rate() {
  local list="$1" n t0 t1
  n=$(wc -l < "$list")
  file --mime-type -f "$list" > /dev/null  # warm the page cache
  t0=$(date +%s.%N)
  for _ in 1 2 3; do file --mime-type -f "$list" > /dev/null; done
  t1=$(date +%s.%N)
  awk -v n="$n" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f files/s (%.3f s for 3 rounds)\n", 3 * n / (b - a), b - a }'
}

echo
echo "== skeleton suite"
"$bench" -loads 20 -repeat 3 "$pronom/skeletons"
echo "libmagic: $(magic_rate "$work/skel.list")"
echo
echo "== real files"
"$bench" -loads 1 -repeat 1 "$real" > /dev/null  # warm the page cache
"$bench" -loads 1 -repeat 3 "$real"
echo "libmagic: $(magic_rate "$work/real.list")"
echo
echo "== whole runs, engine load included"
measure "identify skeletons vs file --mime-type" "$bench -loads 1 -repeat 1 $pronom/skeletons" \
  "file --mime-type -f $work/skel.list" 1.0
measure "identify real files vs file --mime-type" "$bench -loads 1 -repeat 1 $real" \
  "file --mime-type -f $work/real.list" 1.0
"$bench" -loads 1 -repeat 1 "$headers" > /dev/null  # warm the page cache
measure "identify $headers vs file --mime-type" "$bench -loads 1 -repeat 1 $headers" \
  "file --mime-type -f $work/headers.list" 1.0

if [ -n "${BASELINE:-}" ]; then
  base="$BASELINE/bench/identify_bench"
  [ -x "$base" ] || { echo "no $base (build identify_bench there)" >&2; exit 1; }
  echo
  echo "== against the baseline build $BASELINE (several rounds each)"
  for set in "skeletons:$pronom/skeletons" "real files:$real" "$headers:$headers"; do
    measure "identify ${set%%:*} vs baseline" "$bench -loads 1 -repeat 5 ${set#*:}" \
      "$base -loads 1 -repeat 5 ${set#*:}" 1.0
  done
fi
