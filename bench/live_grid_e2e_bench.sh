#!/bin/bash
# Live video end to end, with the shipped programs: the recorder stand-in
# TolmarcRecorder serving generated clips, the server Tolmarc (the recorder
# added as the console's wizard adds it, a user administering both, the HTTP
# API on) and the console TolmarcConfig logged in as that user, its operator
# window showing one of the recorder's layouts, all on one X server.
#
#   live_grid_e2e_bench.sh BUILD      (the build folder; the generated
#                                      BUILD/bench/live_grid_e2e_bench runs it)
#
# Runs, each measured for LIVE_E2E_SECONDS (10) after a warm-up:
#  1. 16 cameras of 1080p at 25/s: 32 clients of /api/video (two a camera):
#     the server's processor time (aim: under 15 % of a core in all).
#  2. The same cameras in the 4x4 layout, then the 2x2 layout (4 cameras),
#     and 36 cameras of 720p in the 6x6 layout: the console's processor time
#     per shown picture and the pictures shown per tile per second, beside a
#     bare reference in the same run on the same screen: ffplay playing the
#     same clip in every tile's place (one player a tile, as ffplay plays one
#     clip), its pictures shown counted as 25 a second less those it
#     dropped. Ratio: reference / ours processor time per shown picture
#     (aims: >= 1.0 at 16 tiles, >= 0.8 at 4 tiles; at least 24 of 25
#     pictures a second a tile on a quiet machine). With LIVE_E2E_COMPARE=1
#     the console also runs with the whole surface presented at every
#     changed refresh (-presentChangedPartsOnly 0), for comparison.
# The load average (uptime) is printed beside every figure: the machine may
# be shared. The console counts the pictures through a probe plug-in in its
# plug-in folder (liveprobeplugin.cpp); a prompt driver plug-in logs in with
# a click on the profile's tile. Without DISPLAY it runs under an Xvfb of its
# own. LIVE_E2E_KEEP=1 keeps the work folder (logs, screenshots of each run:
# shot-*.png).
set -euo pipefail

build=$(cd "${1:?usage: live_grid_e2e_bench.sh BUILD}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${LIVE_E2E_SECONDS:-10}
warmup=${LIVE_E2E_WARMUP:-5}
compare=${LIVE_E2E_COMPARE:-0}
clips=$build/bench/live-e2e-clips
work=$(mktemp -d "${TMPDIR:-/tmp}/live-e2e.XXXXXX")
password=e2e-recorder-pw
user_password=e2e-user-pw
hz=$(getconf CLK_TCK)

for program in Tolmarc TolmarcConfig recorder/TolmarcRecorder coreplugins/libvideoserverplugin.so \
    coreplugins/libavplugin.so bench/liblive_e2e_probeplugin.so; do
    [ -e "$build/$program" ] || { echo "live_grid_e2e_bench: $build/$program is missing" >&2; exit 1; }
done
driver=$(find "$build/client/program" -name 'libconfigtest_promptdriverplugin.so' | head -1)
[ -n "$driver" ] || { echo "live_grid_e2e_bench: the prompt driver plug-in is missing" >&2; exit 1; }

pids=()
site_pids=()
stop_pids() {
    local pid
    for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
    # One that does not end within 5 s (a player stuck at its exit) is killed.
    for _ in $(seq 50); do
        local alive=0
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ "$alive" = 0 ] && break
        sleep 0.1
    done
    for pid in "$@"; do kill -9 "$pid" 2>/dev/null || true; done
    for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}
cleanup() {
    stop_pids "${site_pids[@]}" "${pids[@]}"
    if [ "${LIVE_E2E_KEEP:-0}" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" </dev/null &
    pids+=($!)
    for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.05; done
    export DISPLAY=:$(cat "$work/display")
fi
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
export QT_QPA_PLATFORM=xcb

load() { cut -d' ' -f1-3 /proc/loadavg; }
# Processor ticks (user + system) of the processes, all their threads.
ticks() {
    local total=0 pid fields
    for pid in "$@"; do
        fields=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
        set -- $fields
        total=$((total + ${12} + ${13}))
    done
    echo "$total"
}
free_ports() {
    /usr/bin/python3 - <<'PY'
import socket, sys
held = []
def free():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); held.append(s); return s.getsockname()[1]
def pair():
    while True:
        p = free()
        try:
            t = socket.socket(); t.bind(("127.0.0.1", p + 1)); held.append(t); return p
        except OSError:
            pass
command = pair()
print(command, command + 1, *[free() for _ in range(3)], pair())
PY
}
wait_port() {
    for _ in $(seq 1 600); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "live_grid_e2e_bench: nothing listens on port $1" >&2
    return 1
}

# The clips, made once per build folder: testsrc2 with a clock, H.264 with a
# key frame a second and no B-frames, as the recorder stand-in serves them;
# the second stream a 360p copy.
clip() {
    local size=$1 file=$clips/clip-${1#*x}p.mp4
    mkdir -p "$clips"
    if [ ! -s "$file" ]; then
        ffmpeg -v error -nostdin -y -f lavfi \
            -i "testsrc2=size=$size:rate=25,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=h/10:fontcolor=white:box=1:boxcolor=black@0.6:x=20:y=20:text='%{pts\:hms}'" \
            -t 20 -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p "$file.tmp.mp4"
        mv "$file.tmp.mp4" "$file"
    fi
    echo "$file"
}

# A site: the server and a stand-in with N cameras of the clip, the recorder
# added and the user made. Sets site_dvr, site_server, site_http, site_command.
start_site() {
    local cameras=$1 main=$2 second=$3 site=$work/site-$1
    read -r site_command proxy local_port event_port site_http recorder_port < <(free_ports)
    mkdir -p "$site/server" "$site/home" "$site/recorder"
    ln -f "$build/Tolmarc" "$site/server/Tolmarc" 2>/dev/null || cp "$build/Tolmarc" "$site/server/"
    ln -sfn "$build/coreplugins" "$site/server/coreplugins"
    cp "$build"/*.xml "$site/server/" 2>/dev/null || true
    printf '[CORE]\ntolmarc.port=%s\ntolmarc.interface=127.0.0.1\ntolmarc.localPort=%s\ntolmarc.proxyPort=%s\ndvrEvents.port=%s\ndvrEvents.interface=127.0.0.1\n' \
        "$site_command" "$local_port" "$proxy" "$event_port" > "$site/server/core.ini"
    printf '[recorder]\nname=Bench recorder\ndvrId=pelk.e2e%s\ninterface=127.0.0.1\nport=%s\nlogin=admin\npassword=%s\nrecordFolder=rec\nexportFolder=export\nsegmentSeconds=60\neventPort=%s\n' \
        "$cameras" "$recorder_port" "$password" "$event_port" > "$site/recorder/recorder.ini"
    local n
    for n in $(seq 0 $((cameras - 1))); do
        printf '[camera.%d]\nname=Camera %d\nurl=%s\nurl2=%s\nrecord=0\n' "$n" $((n + 1)) "$main" "$second" \
            >> "$site/recorder/recorder.ini"
    done
    mkfifo "$site/server/input"
    (cd "$site/server" && exec env HOME="$site/home" ./Tolmarc -c < input > "$site/server.log" 2>&1) &
    site_server=$!
    site_pids=("$site_server")
    exec 4<>"$site/server/input"
    (cd "$site/recorder" && exec "$build/recorder/TolmarcRecorder" recorder.ini > "$site/recorder.log" 2>&1) &
    site_pids+=($!)
    wait_port "$local_port"
    wait_port $((recorder_port + 1))
    site_dvr=$("$here/scripts/demo-setup" --local-port "$local_port" --recorder-port "$recorder_port" \
        --password "$password" --user e2e --user-password "$user_password" --http-port "$site_http" \
        --name "Bench recorder" | sed -n 's/^dvrId //p')
    [ -n "$site_dvr" ] || { echo "live_grid_e2e_bench: the recorder was not added" >&2; exit 1; }
    wait_port "$site_http"
}
stop_site() {
    stop_pids "${site_pids[@]}"
    site_pids=()
    exec 4>&-
}

http_phase() {
    local cameras=$1 clients=$2 i curls=() start end t0 t1
    for i in $(seq 0 $((clients - 1))); do
        curl -s -o /dev/null -w '%{size_download}\n' -u "e2e:$user_password" \
            --max-time $((warmup + seconds + 5)) \
            "http://127.0.0.1:$site_http/api/video?device=$site_dvr&channel=$((i % cameras))" \
            >> "$work/http-bytes" 2>/dev/null &
        curls+=($!)
    done
    sleep "$warmup"
    start=$(ticks "$site_server"); t0=$(date +%s.%N)
    sleep "$seconds"
    end=$(ticks "$site_server"); t1=$(date +%s.%N)
    local busy
    busy=$(python3 -c "print('%.1f' % (100.0 * ($end - $start) / $hz / ($t1 - $t0)))")
    wait "${curls[@]}" 2>/dev/null || true
    local bytes
    bytes=$(awk '{ s += $1; if ($1 > 0) n++ } END { printf "%d of '"$clients"' clients got %.1f MB", n, s / 1e6 }' "$work/http-bytes")
    rm -f "$work/http-bytes"
    echo "/api/video, $clients clients on $cameras cameras: the server $busy % of a core (aim < 15 %); $bytes (load $(load))"
}

# The reference: one ffplay a tile in the tile's place, for the measure.
# Prints "cpu_ns_per_picture pictures_per_tile_per_second".
reference() {
    local tiles=$1 columns=$2 file=$3 w=$((1920 / $2)) h=$((1080 / $2)) i players=() logs=()
    for i in $(seq 0 $((tiles - 1))); do
        ffplay -hide_banner -loglevel info -an -noborder -loop 0 -x "$w" -y "$h" \
            -left $(((i % columns) * w)) -top $(((i / columns) * h)) "$file" \
            2> "$work/ffplay-$i.log" > /dev/null < /dev/null &
        players+=($!)
        logs+=("$work/ffplay-$i.log")
    done
    sleep "$warmup"
    dropped() {
        local total=0 f n
        for f in "${logs[@]}"; do
            n=$(tr '\r' '\n' < "$f" | sed -n 's/.*fd= *\([0-9]*\).*/\1/p' | tail -1)
            total=$((total + ${n:-0}))
        done
        echo "$total"
    }
    local start end d0 d1 t0 t1
    start=$(ticks "${players[@]}"); d0=$(dropped); t0=$(date +%s.%N)
    sleep "$seconds"
    end=$(ticks "${players[@]}"); d1=$(dropped); t1=$(date +%s.%N)
    ffmpeg -v error -nostdin -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
        "$work/shot-reference-$tiles.png" 2>/dev/null || true
    stop_pids "${players[@]}"
    python3 -c "
t = $t1 - $t0
pictures = max(1.0, 25.0 * t * $tiles - ($d1 - $d0))
print('%.0f %.2f' % (($end - $start) * 1e9 / $hz / pictures, pictures / $tiles / t))"
}

# The console with its probe: prints
# "cpu_ns_per_picture pictures_per_live_tile_per_second views cpu_percent
# live_views" (live: the views that showed pictures in the measure).
console_app=$work/console
mkdir -p "$console_app/kivplugins"
ln -f "$build/TolmarcConfig" "$console_app/TolmarcConfig" 2>/dev/null \
    || cp "$build/TolmarcConfig" "$console_app/TolmarcConfig"
ln -sfn "$build/coreplugins" "$console_app/coreplugins"
for plugin in "$build"/kivplugins/*.so "$driver" "$build/bench/liblive_e2e_probeplugin.so"; do
    [ -e "$plugin" ] && cp "$plugin" "$console_app/kivplugins/"
done
console() {
    local layout=$1 views=$2 name=$3
    shift 3
    local home=$work/home-$name
    mkdir -p "$home/TolmarcConfig/gui"
    printf '[wizard]\nshow=false\n\n[startupWindows]\ncount=1\nwindow0\\enabled=true\nwindow0\\title=Live\n' \
        > "$home/TolmarcConfig/gui/kiv.ini"
    printf '%s\n' "$user_password" | (cd "$console_app" && exec env HOME="$home" ./TolmarcConfig \
        -writeProfile Bench -profile.address 127.0.0.1 -profile.port "$site_command" \
        -profile.login e2e -profile.proxy 1 > "$work/profile-$name.log" 2>&1)
    printf 'tile\n' > "$home/script"
    local args=(-operator)
    [ "$(id -u)" = 0 ] && args+=(-browser.noSandbox 1)
    (cd "$console_app" && exec env HOME="$home" TOLMARC_TEST_DRIVER_SCRIPT="$home/script" \
        TOLMARC_TEST_DRIVER_RECORD="$home/driver" TOLMARC_LIVE_PROBE_RECORD="$home/probe" \
        TOLMARC_LIVE_PROBE_LAYOUT="$layout" TOLMARC_LIVE_PROBE_VIEWS="$views" \
        TOLMARC_LIVE_PROBE_WARMUP_MS=$((warmup * 1000)) TOLMARC_LIVE_PROBE_MEASURE_MS=$((seconds * 1000)) \
        ./TolmarcConfig "${args[@]}" "$@" > "$work/console-$name.log" 2>&1) &
    local pid=$! shot=0
    for _ in $(seq 1 1800); do
        grep -qx done "$home/probe" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        if [ "$shot" = 0 ] && grep -q '^start' "$home/probe" 2>/dev/null; then
            shot=1
            ffmpeg -v error -nostdin -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" \
                -frames:v 1 "$work/shot-$name.png" 2>/dev/null || true
        fi
        sleep 0.1
    done
    stop_pids "$pid"
    if ! grep -qx done "$home/probe" 2>/dev/null; then
        echo "live_grid_e2e_bench: the console did not show $layout (probe: $(tr '\n' ' ' < "$home/probe" 2>/dev/null))" >&2
        echo "0 0 0 0 0"
        return
    fi
    python3 - "$home/probe" <<'PY'
import sys
v = dict(l.split(' ', 1) for l in open(sys.argv[1]).read().split('\n') if ' ' in l)
pictures, views, live, ns, cpu = (float(v[k]) for k in ('pictures', 'views', 'live', 'ns',
                                                          'cpuNs'))
print('%.0f %.2f %d %.1f %d' % (cpu / max(pictures, 1), pictures / max(live, 1) / (ns / 1e9),
                                views, 100 * cpu / ns, live))
PY
}

grid() {
    local tiles=$1 columns=$2 layout=$3 file=$4 aim=$5
    local ref ours every
    ref=$(reference "$tiles" "$columns" "$file")
    local ref_load
    ref_load=$(load)
    ours=$(console "$layout" "$tiles" "grid-$tiles")
    local ours_load
    ours_load=$(load)
    read -r ref_ns ref_rate <<< "$ref"
    read -r our_ns our_rate views busy live <<< "$ours"
    local ratio
    ratio=$(python3 -c "print('%.3f' % ($ref_ns / $our_ns if $our_ns > 0 else 0))")
    echo "${columns}x${columns}, $tiles tiles of $(basename "$file"): console $our_ns ns of processor time per shown picture ($busy % of a core, $views views, $live showing pictures), $our_rate pictures per showing tile per second (aim >= 24 of 25 on a quiet machine) (load $ours_load)"
    echo "    reference (ffplay, one a tile): $ref_ns ns per shown picture, $ref_rate pictures per tile per second (load $ref_load)"
    echo "    ratio reference / ours: $ratio (aim >= $aim)"
    if [ "$compare" = 1 ]; then
        every=$(console "$layout" "$tiles" "grid-$tiles-whole" -presentChangedPartsOnly 0)
        read -r w_ns w_rate w_views w_busy w_live <<< "$every"
        echo "    the console presenting the whole surface at every changed refresh: $w_ns ns per shown picture ($w_busy % of a core), $w_rate pictures per tile per second, ratio reference / it $(python3 -c "print('%.3f' % ($ref_ns / $w_ns if $w_ns > 0 else 0))") (load $(load))"
    fi
}

echo "live_grid_e2e_bench: $(nproc) processors, load $(load), $seconds s per measure after $warmup s"
main1080=$(clip 1920x1080)
second=$(clip 640x360)
start_site 16 "$main1080" "$second"
http_phase 16 32
# The recorder's layouts: 2x2 ones first (L1 to L4), then L5 the 4x4.
grid 16 4 "layout.grid4x4c16.l5.$site_dvr" "$main1080" 1.0
grid 4 2 "layout.grid2x2c4.l1.$site_dvr" "$main1080" 0.8
stop_site
if [ "${LIVE_E2E_36:-1}" = 1 ]; then
    main720=$(clip 1280x720)
    start_site 36 "$main720" "$second"
    # 36 cameras: nine 2x2 layouts, three 4x4, then L13 the 6x6.
    grid 36 6 "layout.grid6x6c36.l13.$site_dvr" "$main720" 1.0
    stop_site
fi
