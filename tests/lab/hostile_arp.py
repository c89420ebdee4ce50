#!/usr/bin/python3
"""Sends hostile ARP frames from a lab host for SECONDS: replies cut short, with other hardware or
protocol lengths, for another target or another MAC, gratuitous ones, in a short flood. Each claims
an address that no lab host has (192.168.0.50 to .55), or a lab host's address with a false MAC
(192.168.0.1 as 0e:...). None of them may become a row. Runs inside a lab host's namespace only.

  hostile_arp.py SCANNER_IP SCANNER_MAC SECONDS [busy OCTET...]

With "busy", a busy network instead: about 3600 frames a second, each of the OCTETs (the addresses
no lab host has) announced in turn by a gratuitous ARP and named as the sender of a request, each
time with another made-up MAC, as a crowd of devices and a scanner or two would.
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


def busy(octets):
    """The busy network's frames, at about 3600 a second, until the end."""
    rate = 3600.0
    end = time.monotonic() + seconds
    sent = 0
    started = time.monotonic()
    serial = 0
    while time.monotonic() < end:
        for octet in octets:
            serial += 1
            made_up = b"\x0e" + struct.pack("!I", serial) + bytes([octet])
            other = octets[(octets.index(octet) + 1) % len(octets)]
            for f in (frame(broadcast, 2, made_up, ip(octet), broadcast, ip(octet)),      # gratuitous
                      frame(broadcast, 1, made_up, ip(octet), b"\x00" * 6, ip(other))):  # a request
                try:
                    sock.send(f)
                    sent += 1
                except OSError:
                    pass
            ahead = started + sent / rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
            if time.monotonic() >= end:
                break
    print("sent", sent, "in", round(time.monotonic() - started, 2), "s")
    sys.exit(0)


if len(sys.argv) > 4 and sys.argv[4] == "busy":
    busy([int(octet) for octet in sys.argv[5:]])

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
