#!/bin/sh
# Runs a test program in a network namespace of its own that holds, besides loopback, an Ethernet-like
# link (a veth pair) with 198.51.100.1/24 that carries the default route, and a tun link with 203.0.113.1/24 and MTU 1400, and sets
# TW_HOST_NETNS=1 there. Only root may make it; anyone else runs the program as it is, and the tests
# that need the links skip.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c '
        ip link set lo up &&
        ip link add tw-lan0 type veth peer name tw-lan1 &&
        ip addr add 198.51.100.1/24 broadcast 198.51.100.255 dev tw-lan0 &&
        ip link set tw-lan1 up && ip link set tw-lan0 up &&
        ip route add default dev tw-lan0 &&
        ip tuntap add dev tw-tun0 mode tun &&
        ip addr add 203.0.113.1/24 dev tw-tun0 &&
        ip link set tw-tun0 mtu 1400 up &&
        TW_HOST_NETNS=1 exec "$@"' sh "$@"
fi
exec "$@"
