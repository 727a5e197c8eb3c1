# Runs a command pinned to the first CPU this process may run on, where the
# walk in threads starts with one thread.
# Usage: one_cpu.sh COMMAND...
cpus=$(taskset -pc $$) || exit
cpus=${cpus##*: }
exec taskset -c "${cpus%%[-,]*}" "$@"
