#!/usr/bin/env bash
# Sets up meridoka on a Debian 12 machine: installs what is missing, builds, and then either
# starts the game (./setup.sh play) or runs every test (./setup.sh test).
#   play   build with g++ into build/ and start build/bin/meridoka
#   test   build Release builds with g++ into build/ and with clang into build-clang/, and a
#          clang build with the address and undefined-behaviour sanitizers into
#          build-sanitize/, all with warnings as errors; then run every unit and end-to-end
#          test in each of the three
#   build  only install and build
#   fuzz [SECONDS]  build the fuzz targets with clang into build-fuzz/ and fuzz every reader for
#          SECONDS seconds each (default 600), four at a time; prints executions and coverage
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ clang libclang-rt-14-dev cmake ninja-build pkg-config libsdl2-dev libpng-dev
          libgtest-dev libbenchmark-dev unifont python3 xvfb xdotool imagemagick
          desktop-file-utils appstream lintian dpkg-dev libxtst6 libxdamage1 openbox x11-utils)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "setup: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

configure() {  # configure DIR COMPILER [cmake options...]
    local dir=$1 compiler=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" "$@" >/dev/null
}

build() {  # build DIR COMPILER [cmake options...]: everything, tests and benchmarks included
    configure "$@"
    ninja -C "$1"
}

# The fuzz targets (clang, libFuzzer with the sanitizers), built into build-fuzz/.
build_fuzz() {
    configure build-fuzz clang++ -DMERIDOKA_FUZZ=ON -DMERIDOKA_SDL=OFF -DMERIDOKA_BENCH=OFF \
        -DMERIDOKA_WERROR=ON
    ninja -C build-fuzz fuzz
}

jobs=$(nproc)
mode=${1:-play}
install_missing
case "$mode" in
play)
    # Only what playing needs, so the first start does not wait for the tests to compile.
    # Warnings as errors only in the test builds: a warning of another compiler never stops a
    # player's build (build/ is shared with the test command, so it is said each time).
    configure build g++ -DMERIDOKA_WERROR=OFF
    ninja -C build meridoka meridoka-headless scorecmp default_data
    exec build/bin/meridoka "${@:2}"
    ;;
build)
    build build g++ -DMERIDOKA_WERROR=OFF
    ;;
test)
    build build g++ -DCMAKE_BUILD_TYPE=Release -DMERIDOKA_WERROR=ON -DMERIDOKA_REQUIRE_TESTS=ON
    build build-clang clang++ -DCMAKE_BUILD_TYPE=Release -DMERIDOKA_WERROR=ON -DMERIDOKA_REQUIRE_TESTS=ON
    build build-sanitize clang++ -DMERIDOKA_SANITIZE=ON -DMERIDOKA_BENCH=OFF -DMERIDOKA_WERROR=ON \
        -DMERIDOKA_REQUIRE_TESTS=ON
    status=0
    for dir in build build-clang; do
        (cd "$dir" && ctest --output-on-failure -j "$jobs") || status=1
    done
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        bash -c 'cd build-sanitize && ctest --output-on-failure -j "$0"' "$jobs" || status=1
    # Every fuzz target replays its regression fixtures and fuzzes for a short while.
    build_fuzz
    (cd build-fuzz && ctest --output-on-failure -L fuzz -j 6) || status=1
    exit $status
    ;;
fuzz)
    build_fuzz
    exec python3 fuzz/fuzz.py run --bin build-fuzz/fuzz --seeds build-fuzz/fuzz/seeds \
        --seconds "${2:-600}" --parallel 4
    ;;
*)
    echo "usage: ./setup.sh [play|test|build|fuzz [seconds]]" >&2
    exit 2
    ;;
esac
