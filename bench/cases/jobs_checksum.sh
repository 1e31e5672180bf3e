# Checksum jobs over 1 GiB in 16 files (warm in the page cache), each algorithm against its
# single-threaded reference tool over the same files. Target: at most 1.15x; with two cores the
# job aims at 0.6x, the files being hashed on both. The job's time is the one jobs_bench prints
# (adding the 16 files and starting the program are left out); each tool is timed whole.
source "$(dirname "$0")/../lib.sh"
scratch
dir=$SCRATCH
mkdir -p "$dir/set"
for i in $(seq -w 1 16); do head -c $((64 << 20)) /dev/urandom > "$dir/set/f$i.bin"; done
cat "$dir"/set/* > /dev/null
job="$BUILD/bench/jobs_bench checksum"
measure_printed "sha256 job, 16 x 64 MiB" "$job SHA256 $dir/set" \
  "seconds_of openssl dgst -sha256 $dir/set/*" 1.15
# label | job label | reference tool (`cksum -a crc` is the POSIX CRC: the same work, another
# polynomial; no single-threaded tool here computes the zip CRC-32 at speed)
while IFS='|' read -r label algo ref; do
  measure_printed "$label job, 16 x 64 MiB (goal)" "$job $algo $dir/set" "seconds_of $ref $dir/set/*" 0.6
done <<'LIST'
sha256|SHA256|openssl dgst -sha256
sha512|SHA512|openssl dgst -sha512
sha1|SHA1|openssl dgst -sha1
md5|MD5|openssl dgst -md5
blake2b-512|blake2b-512|b2sum
blake2b-256|blake2b-256|b2sum -l 256
xxh64|XXH64|xxhsum -H1
crc32|CRC|cksum -a crc
LIST
