#!/bin/sh
# Runs a Windows program under Wine. Wine can create no windows without an X
# display (and JUCE posts its messages to a hidden window), so a virtual one is
# started when there is none.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$@"
fi
exec "$@"
