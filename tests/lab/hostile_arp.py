#!/usr/bin/python3
"""Sends hostile ARP frames from a lab host for SECONDS: replies cut short, with other hardware or
protocol lengths, for another target or another MAC, gratuitous ones, in a short flood. Each claims
an address that no lab host has (192.168.0.50 to .55), or a lab host's address with a false MAC
(192.168.0.1 as 0e:...). None of them may become a row. Runs inside a lab host's namespace only.

  hostile_arp.py SCANNER_IP SCANNER_MAC SECONDS
"""
import socket
import struct
import sys
import time

scanner_ip = socket.inet_aton(sys.argv[1])
scanner_mac = bytes.fromhex(sys.argv[2].replace(":", ""))
seconds = float(sys.argv[3])
sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
sock.bind(("eth0", 0))
own_mac = sock.getsockname()[4]
liar_mac = bytes.fromhex("0e0000000bad")


def ip(octet):
    return socket.inet_aton("192.168.0.%d" % octet)


def frame(destination, operation, sender_mac, sender_ip, target_mac, target_ip, hlen=6, plen=4, cut=None):
    arp = struct.pack("!HHBBH", 1, 0x0800, hlen, plen, operation) + sender_mac + sender_ip + target_mac + target_ip
    if cut is not None:
        arp = arp[:cut]
    return destination + own_mac + b"\x08\x06" + arp


broadcast = b"\xff" * 6
frames = [
    frame(scanner_mac, 2, liar_mac, ip(50), scanner_mac, scanner_ip, cut=27),   # cut short
    frame(scanner_mac, 2, liar_mac, ip(1), scanner_mac, scanner_ip, cut=20),
    frame(scanner_mac, 2, liar_mac, ip(51), scanner_mac, scanner_ip, hlen=8),   # other lengths
    frame(scanner_mac, 2, liar_mac, ip(52), scanner_mac, scanner_ip, plen=16),
    frame(scanner_mac, 2, liar_mac, ip(1), scanner_mac, scanner_ip, hlen=8),
    frame(scanner_mac, 2, liar_mac, ip(53), scanner_mac, ip(77)),               # for another target
    frame(scanner_mac, 2, liar_mac, ip(1), scanner_mac, ip(77)),
    frame(scanner_mac, 2, liar_mac, ip(54), liar_mac, scanner_ip),              # for another MAC
    frame(broadcast, 2, liar_mac, ip(55), broadcast, ip(55)),                   # gratuitous
    frame(broadcast, 1, liar_mac, ip(55), b"\x00" * 6, ip(55)),
    frame(broadcast, 2, liar_mac, ip(1), broadcast, ip(1)),
]
end = time.monotonic() + seconds
sent = 0
while time.monotonic() < end:
    for f in frames:
        try:
            sock.send(f)
            sent += 1
        except OSError:  # the queue is full: the flood goes on
            pass
    time.sleep(0.0002)
print("sent", sent)
