# Sourced by run.sh, test.sh and bench/run.sh: installs the Debian packages each needs,
# only those that are missing, through sudo when not root.

# Building and running the window (and configuring the tree, which holds wavpeek-cli).
WAVPEEK_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev nlohmann-json3-dev libcli11-dev
    libexpat1-dev nettle-dev
    libsndfile1-dev  # decodes block-coded samples for the inspector's waveform
    libqt6svg6  # its plugin renders the icon's bitmaps at build time
    qt6-svg-dev  # the chunk map as SVG, drawn by the inspector and by check --map
    fonts-dejavu-core
)

# The tests on top: unit tests, the package and its checks, a virtual display with a
# window manager, and the fuzz build.
WAVPEEK_TEST_PACKAGES=(
    libgtest-dev
    dpkg-dev desktop-file-utils man-db file lintian
    xvfb openbox x11-utils
    clang libclang-rt-14-dev
    clang-format  # the tree is kept to .clang-format (scripts/check-format.sh)
    strace        # the crash points of every edit (tests/faults/crash_points.sh)
)

# Test only: the other writers and the reference reader of the interoperability stage
# (tests/interop), installed without their recommendations.
WAVPEEK_INTEROP_PACKAGES=(sox ffmpeg sndfile-programs mediainfo mediaconch python3-pandas)

# The benchmarks' baselines and their X server.
WAVPEEK_BENCH_PACKAGES=(sox xvfb xauth)

# Runs apt-get with its arguments as root. While another apt or dpkg holds its lock (an
# update running in the background, say), waits for it, up to two minutes, instead of
# failing at once.
wavpeek_apt_get() {
    local log waited=0 status
    log=$(mktemp)
    while true; do
        status=0
        "${WAVPEEK_SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$log" || status=$?
        if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock' "$log" || [ "$waited" -ge 120 ]; then
            cat "$log" >&2
            rm -f "$log"
            return "$status"
        fi
        if [ "$waited" -eq 0 ]; then
            echo "wavpeek: another apt or dpkg is running; waiting up to 2 minutes for it to finish" >&2
        fi
        sleep 5
        waited=$((waited + 5))
    done
}

wavpeek_install_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    WAVPEEK_SUDO=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "wavpeek: missing packages (${missing[*]}); run as root or install sudo" >&2
            return 1
        fi
        WAVPEEK_SUDO=(sudo)
    fi
    echo "wavpeek: installing ${missing[*]}"
    wavpeek_apt_get update -qq
    wavpeek_apt_get install -y -qq --no-install-recommends "${missing[@]}"
}
