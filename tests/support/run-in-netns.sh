#!/bin/sh
# Runs a test program in a network namespace of its own, with only loopback up, when this user may make
# one (root, as CI runs): its fixed ports and loopback addresses then meet no socket of any other test
# running at the same time. Anyone else runs the program as it is.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
