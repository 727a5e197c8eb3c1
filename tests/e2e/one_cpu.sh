# Runs a command pinned to the first CPU this process may run on, where a
# build that walks in threads on more CPUs walks one directory at a time.
# Usage: one_cpu.sh COMMAND...
cpus=$(taskset -pc $$) || exit
cpus=${cpus##*: }
exec taskset -c "${cpus%%[-,]*}" "$@"
