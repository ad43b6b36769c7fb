#!/usr/bin/env bash
# Runs a program on the current X display with a window manager (openbox) beside it, as a
# user's desktop has: it gives a clicked window the keyboard focus. Menus of a plug-in view
# that an LV2 host embeds close again at once on a bare X server, where nothing does.
set -uo pipefail
openbox > /dev/null 2>&1 &
wm=$!
# Wait until it manages the screen (it sets the root window's supporting-WM property).
for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && break
    sleep 0.1
done
"$@"
status=$?
kill "$wm" 2> /dev/null
wait "$wm" 2> /dev/null
exit $status
