# Starts (start) or stops (stop) the Wine server of a test run, with the
# run's own WINEPREFIX and TMPDIR from the environment. Started once, the
# server and its services stay up for every suite; without that, each run of
# a program would start them anew, and they would hold its output open. The
# server gets none of this script's output streams, which CTest reads to
# their end.
set -eu
case $1 in
start)
    wineserver -k 2> /dev/null || true
    rm -rf "$WINEPREFIX" "$TMPDIR" "$HOME"
    mkdir -p "$WINEPREFIX" "$TMPDIR" "$HOME"
    wineserver -p < /dev/null > /dev/null 2>&1
    wineboot -i < /dev/null > /dev/null 2>&1
    ;;
stop)
    wineserver -k
    rm -rf "$WINEPREFIX" "$TMPDIR" "$HOME"
    ;;
esac
