#!/usr/bin/env bash
# Starts lumaro-webservice on a free port (unless LUMARO_SCRIPTS_URL points at a running one) with a sender of
# its UDP demo stream, then LumaroMac against it (with the service's demo list at the first run); stops the
# service and the sender it started when the program ends.
# usage: scripts/run-with-service.sh BUILD_DIR [program arguments]
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [program arguments]" >&2
    exit 2
fi
BUILD_DIR="$1"
shift
PROGRAM="$BUILD_DIR/bin/LumaroMac"
SERVICE="$BUILD_DIR/bin/lumaro-webservice"

if [ ! -x "$PROGRAM" ]; then
    echo "lumaro: $PROGRAM is not built" >&2
    exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "lumaro: no display found (DISPLAY and WAYLAND_DISPLAY are empty): LumaroMac is a desktop program" >&2
    echo "lumaro: run it in a graphical session, or under a virtual one, e.g.:" >&2
    echo "    xvfb-run -a -s \"-screen 0 1280x1024x24\" ./lumaro run" >&2
    exit 3
fi

if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
    echo "lumaro: running as root: the web engine's sandbox is switched off (QTWEBENGINE_DISABLE_SANDBOX=1)"
fi

service_pid=""
service_dir=""
sender_pid=""
cleanup() {
    if [ -n "$sender_pid" ]; then
        kill -TERM "$sender_pid" 2>/dev/null || true
        wait "$sender_pid" 2>/dev/null || true
    fi
    if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
        kill -TERM "$service_pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$service_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    if [ -n "$service_dir" ]; then
        rm -rf "$service_dir"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -n "${LUMARO_SCRIPTS_URL:-}" ]; then
    echo "lumaro: using the service at $LUMARO_SCRIPTS_URL"
else
    if [ ! -x "$SERVICE" ]; then
        echo "lumaro: $SERVICE is not built" >&2
        exit 1
    fi
    service_dir="$(mktemp -d /tmp/lumaro-service.XXXXXX)"
    # start_service ARGS...: starts the service and reads its first line, "listening on http://127.0.0.1:PORT/".
    start_service() {
        rm -f "$service_dir/out"
        mkfifo "$service_dir/out"
        "$SERVICE" "$@" >"$service_dir/out" 2>"$service_dir/service.log" &
        service_pid=$!
        first_line=""
        exec 3<"$service_dir/out"
        if ! IFS= read -r -t 20 first_line <&3; then
            exec 3<&-
            wait "$service_pid" 2>/dev/null || true
            service_pid=""
            return 1
        fi
        # Keep draining the service's output so it never blocks on a full pipe.
        cat <&3 >>"$service_dir/service.log" &
        exec 3<&-
    }
    # The program's default port first, else a free one. The catalogue's addresses name the service's
    # port, so the service dates its catalogue now and the program fetches a matching copy at every start
    # (the user's own entries and favourites are kept by the update).
    port="${LUMARO_SERVICE_PORT:-47811}"
    # The UDP demo channel: ffmpeg sends the MPEG-TS demo to this port while the service runs, as a cable
    # receiver would; the service's demo playlist lists it.
    udp_port="${LUMARO_UDP_DEMO_PORT:-47812}"
    udp_media="$BUILD_DIR/media/plain.ts"
    udp_option=()
    if command -v ffmpeg >/dev/null 2>&1 && [ -f "$udp_media" ]; then
        udp_option=(--udp-demo "$udp_port")
    fi
    if ! start_service --port "$port" --catalogue-date now "${udp_option[@]}"; then
        echo "lumaro: port $port is busy; starting lumaro-webservice on a free port" >&2
        if ! start_service --port 0 --catalogue-date now "${udp_option[@]}"; then
            echo "lumaro: lumaro-webservice did not start:" >&2
            cat "$service_dir/service.log" >&2 || true
            exit 1
        fi
    fi
    url="${first_line#listening on }"
    case "$url" in
    http://*:*/) ;;
    *)
        echo "lumaro: unexpected first line from lumaro-webservice: $first_line" >&2
        exit 1
        ;;
    esac
    hostport="${url#http://}"
    hostport="${hostport%/}"
    export LUMARO_SCRIPTS_URL="$url"
    export LUMARO_APP_HOST="$hostport"
    echo "lumaro: lumaro-webservice listens on $url"
    if [ "${#udp_option[@]}" -gt 0 ]; then
        ffmpeg -nostdin -loglevel error -re -stream_loop -1 -i "$udp_media" -c copy -f mpegts \
            "udp://127.0.0.1:$udp_port?pkt_size=1316" </dev/null >>"$service_dir/sender.log" 2>&1 &
        sender_pid=$!
        echo "lumaro: the UDP demo is sent to udp://127.0.0.1:$udp_port"
    fi
    # The demo playlist gives the guarded demo channels the headers they need and lists the UDP one. It is
    # named on the program's command line (which adds it as a list) when it is new to this user: at the
    # first run, and when the service's address changed.
    demo_list="${url}streams/demo.m3u"
    state_dir="${XDG_STATE_HOME:-$HOME/.local/state}/lumaro"
    state_file="$state_dir/run-demo-list"
    if [ "$(cat "$state_file" 2>/dev/null || true)" != "$demo_list" ]; then
        set -- "$@" "$demo_list"
        mkdir -p "$state_dir" && printf '%s\n' "$demo_list" >"$state_file" || true
        echo "lumaro: adding the demo list $demo_list"
    fi
fi

if [ -z "${LUMARO_APP_HOST:-}" ]; then
    hostport="${LUMARO_SCRIPTS_URL#*://}"
    export LUMARO_APP_HOST="${hostport%%/*}"
fi

# The program runs in the background so that a TERM or INT sent to this script reaches it too.
"$PROGRAM" "$@" &
program_pid=$!
trap 'kill -TERM "$program_pid" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$program_pid" 2>/dev/null; do
    wait "$program_pid" && status=0 || status=$?
done
exit "$status"
