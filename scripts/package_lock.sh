# Sourced by the scripts that call apt-get (scripts/setup, the install test): apt-get that waits for
# the package lock. A desktop's unattended upgrades often hold it just after boot, and apt-get then
# fails at once ("Could not get lock /var/lib/dpkg/lock-frontend"). apt_get waits instead, saying
# which process holds the lock, for up to OSTREVALEN_APT_LOCK_SECONDS (600), then runs apt-get with
# the rest of that time as apt's own lock timeout: another apt may take the lock between our look and
# apt-get's, and `apt-get update` takes the lists' lock, which apt's timeout does not wait for.

package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# package_lock_holder FILE...: "process PID (NAME) on FILE" for the first file that a process holds a
# lock on, else nothing. From /proc/locks, which names a file by its device and inode as
# major:minor:inode (hex, hex, decimal); a line with "->" is a process waiting, not holding.
package_lock_holder() {
  local file device inode key pid name
  for file in "$@"; do
    [ -e "$file" ] || continue
    read -r device inode < <(stat -L -c '%d %i' "$file") || continue
    key=$(printf '%02x:%02x:%s' $(((device >> 8) & 0xfff)) $(((device & 0xff) | ((device >> 12) & 0xfff00))) "$inode")
    pid=$(awk -v key="$key" '!/->/ { for (i = 2; i <= NF; i++) if ($i == key) { print $(i - 1); exit } }' /proc/locks)
    [ -n "$pid" ] || continue
    name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "gone")
    echo "process $pid ($name) on $file"
    return 0
  done
}

# wait_for_package_locks WHO: waits until no process holds a package lock, for at most
# OSTREVALEN_APT_LOCK_SECONDS, saying so on standard error (WHO names the script); prints the seconds
# left of that time, at least 1.
wait_for_package_locks() {
  local who=$1 limit=${OSTREVALEN_APT_LOCK_SECONDS:-600} waited=0 holder said=
  while holder=$(package_lock_holder "${package_locks[@]}") && [ -n "$holder" ] && [ "$waited" -lt "$limit" ]; do
    if [ "$holder" != "$said" ] || [ $((waited % 30)) = 0 ]; then
      echo "$who: waiting for the package lock, held by $holder ($waited s of at most $limit s)" >&2
      said=$holder
    fi
    sleep 1
    waited=$((waited + 1))
  done
  if [ -n "$holder" ]; then
    echo "$who: the package lock is still held by $holder after $waited s" >&2
  elif [ -n "$said" ]; then
    echo "$who: the package lock is free after $waited s" >&2
  fi
  echo $((limit - waited > 0 ? limit - waited : 1))
}

# apt_get WHO ARGUMENTS...: apt-get ARGUMENTS once no process holds a package lock, with the time
# left as apt's own lock timeout.
apt_get() {
  local who=$1 left
  shift
  left=$(wait_for_package_locks "$who")
  apt-get -o DPkg::Lock::Timeout="$left" "$@"
}
