# Installs the Debian packages the build needs, only those that are missing.
# Sourced by ./play and ./test.

QV_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache
    libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
    clang libclang-rt-14-dev lld
    libsdl2-dev libgl-dev libegl-dev libegl1 libegl-mesa0 libgl1-mesa-dri libglx-mesa0
    libfreetype-dev fonts-dejavu-core
    libopenal-dev libmpg123-dev libmp3lame-dev
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
)

qv_install_missing() {
    local missing=()
    local pkg
    for pkg in "${QV_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

qv_jobs() {
    nproc 2>/dev/null || echo 2
}
