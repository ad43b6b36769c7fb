#!/usr/bin/env bash
# Runs a GUI test program under its own virtual X server.
set -euo pipefail
# Parallel test processes each start a server; a random first display number keeps them
# from racing for the same one.
exec xvfb-run -a -n $((100 + RANDOM % 20000)) -s "-screen 0 1920x1200x24 -nolisten tcp" "$@"
