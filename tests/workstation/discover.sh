#!/bin/bash
# trv-workstation discover against the real headless server on host A.
source "$(dirname "$0")/lib.sh" "$@"
start_server

#        name                    exit  must contain                                  must not contain  command
run_case broadcast_finds_server  0 "Found 1 license server:|  $HOST_A"              "" "$WORKSTATION" discover
run_case ask_loopback            0 "Asking 127.0.0.1|  127.0.0.1"                   "" "$WORKSTATION" discover 127.0.0.1
run_case ask_own_address         0 "  $HOST_A"                                       "" "$WORKSTATION" discover "$HOST_A"
run_case ask_host_without_server 1 "No license server answered.|firewall blocks UDP port 55555|another subnet" "Found" \
                                   "$WORKSTATION" discover "$HOST_B"
run_case unknown_host_name       1 "Cannot look for a server at no-such-host.invalid" "" "$WORKSTATION" discover no-such-host.invalid
run_case too_many_arguments      2 "Usage:"                                          "" "$WORKSTATION" discover a b
if have_host_b; then
  run_case broadcast_from_host_b 0 "  $HOST_A"                                       "" on_host_b "$WORKSTATION" discover
fi

stop_server
run_case server_stopped          1 "No license server answered."                    "" "$WORKSTATION" discover
finish
