# Sourced by the window tests that need no test network. run_in_own_network SCRIPT ARGS... runs
# SCRIPT again in a network namespace of its own, whose one link is a loopback that is down, unless
# it is in such a namespace already. A key or a click that went astray and started a sweep then
# reaches no network at all, never the machine's own. Root unshares the network alone; anyone else
# unshares it in a user namespace that maps them to themselves, so the program keeps its uid and
# holds no capability.
run_in_own_network() {
  [ "$(ip -o link show | wc -l)" = 1 ] && return 0
  if [ "$(id -u)" = 0 ]; then exec unshare --net -- "$@"; fi
  unshare --user --map-current-user --net -- true 2>/dev/null ||
    { echo "skipped: no network namespace of its own can be made here" >&2; exit 77; }
  exec unshare --user --map-current-user --net -- "$@"
}
