# Sourced by run.sh and test.sh: installs the Debian packages the build needs, only
# those that are missing, through sudo when not root.

WAVPEEK_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgtest-dev nlohmann-json3-dev libcli11-dev
    fonts-dejavu-core
    dpkg-dev desktop-file-utils man-db file
    clang libclang-rt-14-dev
)

# Test only: the other writers and the reference reader of the interoperability stage
# (tests/interop), installed without their recommendations.
WAVPEEK_INTEROP_PACKAGES=(sox ffmpeg sndfile-programs)

wavpeek_install_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "wavpeek: missing packages (${missing[*]}); run as root or install sudo" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "wavpeek: installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
