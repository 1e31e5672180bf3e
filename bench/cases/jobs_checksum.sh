# SHA-256 checksum job over 1 GiB in 16 files against `openssl dgst -sha256` over the same files
# (both warm in the page cache). Target: at most 1.15x; with two cores the job aims at 0.6x.
source "$(dirname "$0")/../lib.sh"
scratch
dir=$SCRATCH
mkdir -p "$dir"
mkdir -p "$dir/set"
for i in $(seq -w 1 16); do head -c $((64 << 20)) /dev/urandom > "$dir/set/f$i.bin"; done
cat "$dir"/set/* > /dev/null
measure "sha256 job, 16 x 64 MiB" "$BUILD/bench/jobs_bench checksum SHA256 $dir/set" \
  "openssl dgst -sha256 $dir/set/*" 1.15
measure "sha256 job, 16 x 64 MiB (goal)" "$BUILD/bench/jobs_bench checksum SHA256 $dir/set" \
  "openssl dgst -sha256 $dir/set/*" 0.6
