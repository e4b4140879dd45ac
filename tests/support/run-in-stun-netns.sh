#!/bin/sh
# Runs a test program in a network namespace of its own that holds, besides loopback, an Ethernet-like
# link (a veth pair; the kernel may lack the dummy link type) with the private addresses 192.168.77.1/24 and 192.168.77.2/24, and sets TW_STUN_NETNS=1 there. Only root
# may make it; anyone else runs the program as it is, and the tests that need the link skip.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c '
        ip link set lo up &&
        ip link add tw-lan0 type veth peer name tw-lan1 &&
        ip addr add 192.168.77.1/24 dev tw-lan0 &&
        ip addr add 192.168.77.2/24 dev tw-lan0 &&
        ip link set tw-lan1 up && ip link set tw-lan0 up &&
        TW_STUN_NETNS=1 exec "$@"' sh "$@"
fi
exec "$@"
