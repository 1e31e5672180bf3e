# Server start-up until it answers, then shutdown, against starting and stopping `sleep`.
source "$(dirname "$0")/../lib.sh"
scratch
dir=$SCRATCH
start_stop="$BUILD/bin/sorrelbyServer -sock $dir/s.sock -temp $dir/t & pid=\$!; \
  for i in \$(seq 500); do [ -S $dir/s.sock ] && break; sleep 0.002; done; kill \$pid; wait \$pid"
measure "server start to listening socket" "$start_stop" "sleep 0.001 & wait"
