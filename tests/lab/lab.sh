#!/usr/bin/env bash
# The test network: a bridge in a namespace of its own, a scanner namespace and host namespaces on
# 192.168.0.0/24, each host on its own veth with a chosen MAC. Nothing here touches the machine's
# own network: every device lives in a namespace this script creates, and `down` removes them all.
#
#   lab.sh up LAB HOSTFILE   HOSTFILE lines: "<last octet> <mac> [flags]"; flags: noecho (ignores
#                            echo), late=MS (answers echo MS milliseconds late, through the
#                            responder named by OSTREVALEN_LAB_RESPONDER), dns (runs the lab's DNS
#                            server), name=NAME (its reverse name), hostsfile=NAME (its reverse
#                            name in the scanner namespace's hosts file, as the resolver's files
#                            source gives it: any UTF-8, which a DNS answer could not carry past
#                            the resolver's checks), delay=MS (its link delays
#                            every frame MS milliseconds each way, through Debian's vde2), beacon
#                            (answers ARP only at its next beacon, ~307 ms, through the responder
#                            named by OSTREVALEN_LAB_BEACON; beacon=MS at beacons MS apart), netbios=NAME and mdns=NAME (answers
#                            NetBIOS node status and multicast-DNS reverse queries with its own
#                            name; netbios-cp936=NAME sends the NetBIOS name in code page 936),
#                            sleeper (sleeps, once `lab.sh sleep` says so, until a Wake-on-LAN
#                            magic packet for its MAC reaches it, and 2 s more to resume: no ARP
#                            answer nor echo meanwhile;
#                            through the responder named by OSTREVALEN_LAB_SLEEPER, which logs
#                            every magic packet to the lab's wake.log),
#                            hostile=long|unprintable|loop (answers both with a hostile
#                            name); these three through the responder named by OSTREVALEN_LAB_NAMES,
#                            which logs every query it gets to the lab's names.log;
#                            tcp=PORT+PORT... (listens on those TCP ports, through the listener
#                            named by OSTREVALEN_LAB_TCP, which logs every connection it accepts);
#                            ap=harsh|gentle (the host sits behind an access point: one link that all
#                            hosts of that kind share, shaped toward them with tc's token bucket as
#                            an access point's broadcasts are: harsh is 1 Mbit/s with 83 bytes of
#                            overhead per frame, about 1000 ARP frames a second, and a queue of 64
#                            frames; gentle is 6 Mbit/s and 128 frames; the scanner and the DNS
#                            server stay on the bridge)
#   lab.sh down LAB
#   lab.sh hosts LAB         the hosts that exist, one "<ip> <MAC in XX-XX-..> <flags or ->" line each
#   lab.sh ns LAB            the scanner namespace's name
#   lab.sh queries LAB       every name query the responders got, one "<host ip> netbios|mdns <from>" each
#   lab.sh connections LAB   every connection the listeners accepted, one "<host ip> <port> <from>" each
#   lab.sh drops LAB         each access point's link: "<kind> sent=<frames> dropped=<frames>", counted
#                            from its creation
# Faults, for the tests that make them in the middle of a sweep:
#   lab.sh dns LAB stop|start|drop     the lab's DNS server stops or starts again, or its host drops
#                                      every query without a word (start undoes that too)
#   lab.sh plug LAB OCTET down|up      a host leaves the network or comes back (its bridge port)
#   lab.sh link LAB down|up            the scanner's own link goes down or up
#   lab.sh sleep LAB OCTET             the sleeper host OCTET goes to sleep
#   lab.sh wakes LAB                   what the sleepers logged: each magic packet, each sleep and wake
#   lab.sh hostile LAB OCTET SECONDS [busy]   host OCTET sends hostile ARP frames for SECONDS (in the
#                                      background); with busy, a busy network's ~3600 frames a second:
#                                      gratuitous ARPs and requests with made-up MACs for every
#                                      address that no lab host has
#
# The scanner is 192.168.0.250 (and so answers ARP itself, as any machine does for its own address).
set -euo pipefail

command=${1:?usage: lab.sh up|down|hosts|ns LAB [HOSTFILE]}
lab=${2:?lab name}
bridge_ns="${lab}-br"
scanner_ns="${lab}-scan"
scanner_ip=192.168.0.250
scanner_mac=02:00:00:00:00:fa
state_dir="/run/ostrevalen-lab/${lab}"

need_root() {
  if [ "$(id -u)" != 0 ]; then echo "lab.sh: needs root (network namespaces)" >&2; exit 77; fi
}

down() {
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^${lab}-(br|scan|h[0-9]+)$" || true); do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
    [ "$ns" = "$bridge_ns" ] && sleep 0.2  # the vde processes let go of their taps
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$state_dir" "/etc/netns/${scanner_ns}"
}

up() {
  local hostfile=${1:?host file}
  down
  mkdir -p "$state_dir"
  ip netns add "$bridge_ns"
  ip netns add "$scanner_ns"
  ip -n "$bridge_ns" -batch - <<EOB
link set lo up
link add br0 type bridge
link set br0 up
EOB
  ip -n "$scanner_ns" -batch - <<EOB
link set lo up
link add eth0 address $scanner_mac type veth peer name scan netns $bridge_ns
addr add $scanner_ip/24 dev eth0
link set eth0 up
EOB
  local ports="$state_dir/ports"
  echo "link set scan master br0 up" > "$ports"
  : > "$state_dir/hosts"
  while read -r octet mac flags; do
    [ -z "${octet:-}" ] && continue
    case "$octet" in \#*) continue ;; esac
    local ns="${lab}-h${octet}"
    ip netns add "$ns"
    ip -n "$ns" -batch - <<EOB
link set lo up
link add eth0 address $mac type veth peer name h${octet} netns $bridge_ns
addr add 192.168.0.${octet}/24 dev eth0
link set eth0 up
EOB
    local master=br0 kind
    kind=$(echo ",${flags:-}," | sed -n 's/.*,ap=\([a-z]*\),.*/\1/p')
    if [ -n "$kind" ]; then master=$(access_point "$kind"); fi
    echo "link set h${octet} master $master up" >> "$ports"
    echo "192.168.0.${octet} $(echo "$mac" | tr 'a-f:' 'A-F-') ${flags:-}" >> "$state_dir/hosts"
  done < "$hostfile"
  ip -n "$bridge_ns" -batch "$ports"
  echo "$scanner_ip $(echo "$scanner_mac" | tr 'a-f:' 'A-F-')" >> "$state_dir/hosts"
  # No IPv6 chatter on the lab's links, so interface counters show only what the tests send.
  for ns in $(ip netns list | awk '{print $1}' | grep -E "^${lab}-(br|scan|h[0-9]+)$"); do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  done
  while read -r ip mac flags; do
    local ns="${lab}-h${ip##*.}"
    case ",${flags:-}," in *",noecho,"*) ip netns exec "$ns" sysctl -qw net.ipv4.icmp_echo_ignore_all=1 ;; esac
    case ",${flags:-}," in *",late="*) start_late_echo "$ns" "$(echo ",$flags," | sed 's/.*,late=\([0-9]*\),.*/\1/')" ;; esac
    case ",${flags:-}," in *",beacon,"*) start_beacon_arp "$ns" ;; esac
    case ",${flags:-}," in *",beacon="*) start_beacon_arp "$ns" "$(echo ",$flags," | sed 's/.*,beacon=\([0-9]*\),.*/\1/')" ;; esac
    case ",${flags:-}," in *",sleeper,"*) start_sleeper "$ns" "$mac" ;; esac
    case ",${flags:-}," in *",netbios="*|*",netbios-cp936="*|*",mdns="*|*",hostile="*) start_names "$ns" "$ip" "${flags:-}" ;; esac
    case ",${flags:-}," in *",tcp="*) start_tcp "$ns" "$ip" "$(echo ",$flags," | sed 's/.*,tcp=\([0-9+]*\),.*/\1/')" ;; esac
    case ",${flags:-}," in *",delay="*) delay_link "${ip##*.}" "$(echo ",$flags," | sed 's/.*,delay=\([0-9]*\),.*/\1/')" ;; esac
  done < "$state_dir/hosts"
  ip netns exec "$scanner_ns" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
  start_dns
}

# An access point of KIND: a bridge of its own whose one link to the lab bridge is shaped toward its
# hosts (tc's token bucket over a queue of so many frames), made once; prints the bridge's name.
access_point() {
  local kind=$1 rate frames
  case "$kind" in
    harsh) rate=1mbit frames=64 ;;
    gentle) rate=6mbit frames=128 ;;
    *) echo "lab.sh: ap=$kind: harsh or gentle" >&2; exit 1 ;;
  esac
  if ! ip -n "$bridge_ns" link show "ap-$kind" >/dev/null 2>&1; then
    if ! command -v tc >/dev/null; then echo "lab.sh: an ap= host needs tc (iproute2)" >&2; exit 1; fi
    ip -n "$bridge_ns" -batch - <<EOB
link add ap-$kind type bridge
link set ap-$kind up
link add up-$kind type veth peer name down-$kind
link set up-$kind master br0 up
link set down-$kind master ap-$kind up
EOB
    # The burst is one frame of the largest size the lab sends (with its overhead): no more passes
    # at once than an access point's radio would send.
    tc -n "$bridge_ns" qdisc add dev "up-$kind" root handle 1: tbf rate $rate burst 1600 limit 100000 overhead 83
    tc -n "$bridge_ns" qdisc add dev "up-$kind" parent 1:1 handle 10: pfifo limit $frames
    echo "$kind" >> "$state_dir/access_points"
  fi
  echo "ap-$kind"
}

# What each access point's link has sent toward its hosts and dropped.
drops() {
  [ -f "$state_dir/access_points" ] || return 0
  local kind
  while read -r kind; do
    tc -s -n "$bridge_ns" qdisc show dev "up-$kind" | awk -v kind="$kind" '
      /^qdisc tbf/ {root = 1; next}
      root && /Sent/ {gsub(/[(),]/, " "); for (i = 1; i <= NF; i++) {if ($i == "pkt") sent = $(i - 1); if ($i == "dropped") dropped = $(i + 1)}
        printf "%s sent=%s dropped=%s\n", kind, sent, dropped; exit}'
  done < "$state_dir/access_points"
}

# The host's port leaves the lab bridge for a bridge of its own with a tap A; a tap B joins the lab
# bridge; a vde hub on A and a wire filter between the hub and B delay every frame both ways.
delay_link() {
  local octet=$1 delay=$2 dir="$state_dir/vde-$1" master
  master=$(ip -n "$bridge_ns" -o link show "h$octet" | sed -n 's/.* master \([^ ]*\) .*/\1/p')
  if ! command -v vde_switch >/dev/null || ! command -v wirefilter >/dev/null; then
    echo "lab.sh: a delay= host needs Debian's vde2 (vde_switch, wirefilter)" >&2
    exit 1
  fi
  mkdir -p "$dir"
  ip -n "$bridge_ns" -batch - <<EOB
link set h$octet nomaster
tuntap add dev da$octet mode tap
tuntap add dev db$octet mode tap
link add bd$octet type bridge
link set h$octet master bd$octet up
link set da$octet master bd$octet up
link set bd$octet up
link set db$octet master ${master:-br0} up
EOB
  ip netns exec "$bridge_ns" vde_switch --daemon --hub --tap da$octet --sock "$dir/switch" \
    --pidfile "$dir/switch.pid" </dev/null >"$dir/switch.log" 2>&1
  ip netns exec "$bridge_ns" setsid -f sh -c "sleep infinity | wirefilter -v '$dir/switch:tap://db$octet' -d $delay" \
    </dev/null >"$dir/wirefilter.log" 2>&1
  # Both taps attached (a tap has its carrier once a process holds it) before the lab is handed
  # over: until then the host behind the link is cut off, and a test's first sweep may come at once.
  for _ in $(seq 250); do
    ip -n "$bridge_ns" -o link show da$octet | grep -q LOWER_UP &&
      ip -n "$bridge_ns" -o link show db$octet | grep -q LOWER_UP && break
    sleep 0.02
  done
}

# wait_socket NS SS_ARGUMENTS...: waits up to 2 s for `ss SS_ARGUMENTS` in the host's namespace NS
# to list a socket. A responder started detached answers only once it holds its socket, and a
# test's first sweep may come as soon as the lab is up.
wait_socket() {
  local ns=$1
  shift
  for _ in $(seq 100); do
    ip netns exec "$ns" ss -H "$@" | grep -q . && return 0
    sleep 0.02
  done
  echo "lab.sh: no responder's socket in $ns (ss $*)" >&2
}

# The host's kernel stops answering echo and the responder answers in its place, DELAY ms late.
start_late_echo() {
  local ns=$1 delay=$2 responder=${OSTREVALEN_LAB_RESPONDER:-}
  if [ ! -x "$responder" ]; then
    echo "lab.sh: a late= host needs OSTREVALEN_LAB_RESPONDER (the lab_late_echo program)" >&2
    exit 1
  fi
  ip netns exec "$ns" sysctl -qw net.ipv4.icmp_echo_ignore_all=1
  ip netns exec "$ns" setsid -f "$responder" "$delay" </dev/null >>"$state_dir/late_echo.log" 2>&1
  wait_socket "$ns" --raw -an
}

# The host's kernel answers no ARP request and the responder answers in its place, at its beacons.
start_beacon_arp() {
  local ns=$1 interval=${2:-} responder=${OSTREVALEN_LAB_BEACON:-}
  if [ ! -x "$responder" ]; then
    echo "lab.sh: a beacon host needs OSTREVALEN_LAB_BEACON (the lab_beacon_arp program)" >&2
    exit 1
  fi
  ip netns exec "$ns" sysctl -qw net.ipv4.conf.all.arp_ignore=8 net.ipv4.conf.eth0.arp_ignore=8
  ip netns exec "$ns" setsid -f "$responder" eth0 $interval </dev/null >>"$state_dir/beacon_arp.log" 2>&1
  wait_socket "$ns" --packet -an
}

# The host sleeps on request until a magic packet for its MAC comes (wake_sleeper.cpp).
start_sleeper() {
  local ns=$1 mac responder=${OSTREVALEN_LAB_SLEEPER:-}
  mac=$(echo "$2" | tr 'A-F-' 'a-f:')
  if [ ! -x "$responder" ]; then
    echo "lab.sh: a sleeper host needs OSTREVALEN_LAB_SLEEPER (the lab_wake_sleeper program)" >&2
    exit 1
  fi
  ip netns exec "$ns" setsid -f sh -c 'echo $$ >"$1"; exec "$2" "$3"' sleeper "$state_dir/sleeper-${ns##*-h}.pid" \
    "$responder" "$mac" </dev/null >>"$state_dir/wake.log" 2>&1
  wait_socket "$ns" -uan "sport = :9"
}

# The host answers for its own name (NetBIOS, multicast DNS) through the responder.
start_names() {
  local ns=$1 ip=$2 flags=$3 responder=${OSTREVALEN_LAB_NAMES:-} arguments=()
  if [ ! -x "$responder" ]; then
    echo "lab.sh: a netbios=, mdns= or hostile= host needs OSTREVALEN_LAB_NAMES (the lab_names program)" >&2
    exit 1
  fi
  local flag
  for flag in ${flags//,/ }; do
    case "$flag" in netbios=*|netbios-cp936=*|mdns=*|hostile=*) arguments+=("$flag") ;; esac
  done
  ip netns exec "$ns" setsid -f "$responder" "$state_dir/names-${ip##*.}.log" "${arguments[@]}" </dev/null \
    >>"$state_dir/names.err" 2>&1
  # Its NetBIOS port is bound before its multicast-DNS one.
  case "$flags" in
    *mdns=*|*hostile=*) wait_socket "$ns" -uan "sport = :5353" ;;
    *) wait_socket "$ns" -uan "sport = :137" ;;
  esac
}

# The host listens on the TCP ports PORTS (joined by +) through the listener, which logs each
# connection to tcp-OCTET.log.
start_tcp() {
  local ns=$1 ip=$2 ports=$3 listener=${OSTREVALEN_LAB_TCP:-}
  if [ ! -x "$listener" ]; then
    echo "lab.sh: a tcp= host needs OSTREVALEN_LAB_TCP (the lab_tcp program)" >&2
    exit 1
  fi
  : >"$state_dir/tcp-${ip##*.}.log"
  ip netns exec "$ns" setsid -f "$listener" "$state_dir/tcp-${ip##*.}.log" ${ports//+/ } </dev/null \
    >>"$state_dir/tcp.err" 2>&1
  # Listening before the lab is handed over: a test's first sweep may come at once.
  local port
  for port in ${ports//+/ }; do
    for _ in $(seq 50); do
      ip netns exec "$ns" ss -Hltn "sport = :$port" | grep -q . && break
      sleep 0.02
    done
  done
}

# A DNS server on the host flagged "dns", answering reverse lookups for the hosts with a name=; the
# scanner namespace resolves through it alone.
start_dns() {
  local server
  server=$(awk '$3 ~ /(^|,)dns(,|$)/ {print $1; exit}' "$state_dir/hosts")
  # The scanner namespace always gets resolver files of its own, so that no lookup made inside the
  # lab ever reaches the machine's own resolver; without a lab DNS server it asks its own loopback,
  # where nothing answers.
  mkdir -p "/etc/netns/${scanner_ns}"
  echo "nameserver ${server:-127.0.0.1}" > "/etc/netns/${scanner_ns}/resolv.conf"
  echo "127.0.0.1 localhost" > "/etc/netns/${scanner_ns}/hosts"
  sed -n 's/^\([0-9.]*\) [^ ]* \(.*,\)\{0,1\}hostsfile=\([^ ,]*\).*/\1 \3/p' "$state_dir/hosts" \
    >> "/etc/netns/${scanner_ns}/hosts"
  printf 'hosts: files dns\n' > "/etc/netns/${scanner_ns}/nsswitch.conf"
  [ -n "$server" ] || return 0
  sed -n 's/^\([0-9.]*\) [^ ]* .*name=\([^ ,]*\).*/\1 \2/p' "$state_dir/hosts" > "$state_dir/names"
  ip netns exec "${lab}-h${server##*.}" dnsmasq --no-resolv --no-hosts --addn-hosts="$state_dir/names" \
    --listen-address="$server" --bind-interfaces --pid-file="$state_dir/dnsmasq.pid" \
    --user=root --log-facility=/dev/null
}

# The DNS server's host drops every query silently, as an offline router or an unreachable VPN
# resolver does (a stopped server answers with an ICMP error, and the resolver gives up at once).
drop_dns() {
  local server
  server=$(awk '$3 ~ /(^|,)dns(,|$)/ {print $1; exit}' "$state_dir/hosts")
  [ -n "$server" ] || return 1
  ip netns exec "${lab}-h${server##*.}" nft -f - <<EON
table inet ostrevalen_lab {
  chain input {
    type filter hook input priority 0;
    udp dport 53 drop
    tcp dport 53 drop
  }
}
EON
}

undrop_dns() {
  local server
  server=$(awk '$3 ~ /(^|,)dns(,|$)/ {print $1; exit}' "$state_dir/hosts")
  [ -n "$server" ] || return 0
  ip netns exec "${lab}-h${server##*.}" nft delete table inet ostrevalen_lab 2>/dev/null || true
}

stop_dns() {
  if [ -f "$state_dir/dnsmasq.pid" ]; then kill "$(cat "$state_dir/dnsmasq.pid")" 2>/dev/null || true; fi
  rm -f "$state_dir/dnsmasq.pid"
}

case "$command" in
  up) need_root; up "${3:-}" ;;
  drops) drops ;;
  queries) for log in "$state_dir"/names-*.log; do
      [ -e "$log" ] || continue
      octet=${log##*/names-}; octet=${octet%.log}
      sed "s/^/192.168.0.$octet /" "$log"
    done ;;
  connections) for log in "$state_dir"/tcp-*.log; do
      [ -e "$log" ] || continue
      octet=${log##*/tcp-}; octet=${octet%.log}
      sed "s/^/192.168.0.$octet /" "$log"
    done ;;
  dns) need_root; case "${3:-}" in stop) stop_dns ;; start) undrop_dns; stop_dns; start_dns ;; drop) drop_dns ;;
      *) exit 2 ;; esac ;;
  plug) need_root; ip -n "$bridge_ns" link set "h${3:?octet}" "${4:?down or up}" ;;
  link) need_root; ip -n "$scanner_ns" link set eth0 "${3:?down or up}" ;;
  sleep) need_root; kill -USR1 "$(cat "$state_dir/sleeper-${3:?octet}.pid")" ;;
  wakes) cat "$state_dir/wake.log" 2>/dev/null || true ;;
  hostile) need_root
    unused=()
    if [ "${5:-}" = busy ]; then
      for octet in $(seq 1 254); do
        grep -q "^192\.168\.0\.$octet " "$state_dir/hosts" || unused+=("$octet")
      done
      unused=(busy "${unused[@]}")
    fi
    setsid -f ip netns exec "${lab}-h${3:?octet}" "$(dirname "$0")/hostile_arp.py" \
      "$scanner_ip" "$scanner_mac" "${4:?seconds}" "${unused[@]}" </dev/null >"$state_dir/hostile.log" 2>&1 ;;
  down) need_root; down ;;
  hosts) awk '{print $1, $2, ($3 == "" ? "-" : $3)}' "$state_dir/hosts" ;;
  ns) echo "$scanner_ns" ;;
  *) echo "lab.sh: unknown command $command" >&2; exit 2 ;;
esac
