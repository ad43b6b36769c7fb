#!/usr/bin/env bash
# Runs a GUI test program under its own virtual X server.
set -euo pipefail

if [[ "${1:-}" == "--inside" ]]; then
    shift
    # A bare server has no window manager, so the window-manager atoms the framework looks up
    # (but never creates) do not exist, and it then sets a property named 0 on every new
    # window, which is a fatal X error. Interning them first lets tests open real windows;
    # the server keeps them because it is told not to reset when a client leaves.
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
                _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO \
                _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_ABOVE; do
        xprop -root -f "$atom" 8s -set "$atom" x
        xprop -root -remove "$atom"
    done
    exec "$@"
fi

# Parallel test processes each start a server; a random first display number keeps them
# from racing for the same one.
exec xvfb-run -a -n $((100 + RANDOM % 20000)) -s "-screen 0 1920x1200x24 -nolisten tcp -noreset" "$0" --inside "$@"
