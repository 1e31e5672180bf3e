# Fixity re-check and bag validation over one bag of 10,000 files, 1 GiB (warm in the page
# cache). Targets (<= 1.2x):
#  - the fixity job re-checking two stored algorithms against the checksum job for the slower
#    one alone, both in-process. With the files cached the work is the digests' arithmetic,
#    so a second cryptographic digest costs what it costs: MD5+SHA256 cannot come below
#    about 1.4x here (MD5 0.6 GB/s, SHA256 1.5 GB/s a core); the line shows it against the two
#    checksum jobs, which read every file twice. MD5+CRC shows the single read where the
#    second digest is cheap.
#  - the bytes the re-check of MD5+SHA256 reads (the process's rchar, every read and pread)
#    against the bytes of the files: one read per file is 1.00, a second read 2.00. Target
#    at most 1.05x.
#  - validating the bag against computing its manifest's checksums: the SHA256 checksum job
#    in-process, and `sha256sum -c` over the manifest.
source "$(dirname "$0")/../lib.sh"
scratch
bag=$SCRATCH/bag
mkdir -p "$bag/data"
head -c 1G /dev/urandom > "$SCRATCH/all.bin"
(cd "$bag/data" && split -a 4 -d -n 10000 "$SCRATCH/all.bin" f)
rm "$SCRATCH/all.bin"
(cd "$bag" && find data -type f | sort | xargs sha256sum > manifest-sha256.txt)
printf 'BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n' > "$bag/bagit.txt"
printf 'Payload-Oxum: %d.10000\n' $((1 << 30)) > "$bag/bag-info.txt"
cat "$bag"/data/* > /dev/null

# The in-process lines give wall-clock and processor-time ratios; the verdict reads the
# processor-time one, the steadier of the two on a machine shared with other work.
verdict() {  # LINE TARGET
  local ratio
  ratio=$(sed -n 's/.*(cpu \([0-9.]*\)x).*/\1/p' <<<"$1")
  if [ "$(echo "$ratio <= $2" | bc -l)" = 1 ]; then echo "$1 (target <= $2x: met)";
  else echo "$1 (target <= $2x: MISSED)"; fi
}
verdict "fixity MD5+SHA256: $("$BUILD/bench/fixity_bench" fixity "$bag/data" MD5 SHA256)" 1.2
reads=$("$BUILD/bench/fixity_bench" reads "$bag/data" MD5 SHA256)
ratio=$(sed -n 's/.*ratio \([0-9.]*\)x.*/\1/p' <<<"$reads")
if [ "$(echo "$ratio <= 1.05" | bc -l)" = 1 ]; then met=met; else met=MISSED; fi
echo "fixity MD5+SHA256 bytes read: $reads (target <= 1.05x: $met)"
verdict "fixity MD5+CRC: $("$BUILD/bench/fixity_bench" fixity "$bag/data" MD5 CRC)" 1.2
verdict "bag validation: $("$BUILD/bench/fixity_bench" bag "$bag" SHA256)" 1.2
measure "bag validation vs sha256sum -c" "$BUILD/bench/fixity_bench validate $bag" \
  "cd $bag && sha256sum -c --quiet manifest-sha256.txt" 1.2
