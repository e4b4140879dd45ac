#!/bin/sh
# Runs a test program in a network namespace of its own with only loopback up, which also carries the
# public-looking addresses 192.88.99.1 and 192.88.99.2 and 2001:2::1 (so that code that refuses private
# and documentation addresses can reach test peers there), and sets TW_PUBLIC_NETNS=1. The namespace has
# no route out. Only root may make it; anyone else runs the program as it is, and the tests that need
# the addresses skip.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c '
        ip link set lo up &&
        ip addr add 192.88.99.1/32 dev lo &&
        ip addr add 192.88.99.2/32 dev lo &&
        ip -6 addr add 2001:2::1/128 dev lo nodad &&
        TW_PUBLIC_NETNS=1 exec "$@"' sh "$@"
fi
exec "$@"
