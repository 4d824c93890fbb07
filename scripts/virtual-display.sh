# Sourced by the test scripts: without an X display (the editor tests need
# one), starts a virtual screen of our own for the length of the run.
if [ -z "${DISPLAY:-}" ]; then
    number=99
    while [ -e "/tmp/.X${number}-lock" ]; do number=$((number + 1)); done
    Xvfb ":${number}" -screen 0 1920x1080x24 -noreset > /dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2> /dev/null || true' EXIT
    export DISPLAY=":${number}"

    for _ in $(seq 100); do
        xdpyinfo > /dev/null 2>&1 && break
        sleep 0.1
    done

    # No window manager runs there: create the window-manager atoms JUCE asks
    # for, so that putting a window on the screen raises no X error.
    xprop -root -f WM_PROTOCOLS 32a -set WM_PROTOCOLS WM_DELETE_WINDOW,WM_TAKE_FOCUS
    xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED _NET_WM_NAME,_NET_WM_STATE,_NET_WM_WINDOW_TYPE,_NET_WM_WINDOW_TYPE_NORMAL,_NET_FRAME_EXTENTS,_NET_ACTIVE_WINDOW,_MOTIF_WM_HINTS
fi
