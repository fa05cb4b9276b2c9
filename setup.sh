#!/usr/bin/env bash
# Sets up meridoka on a Debian 12 machine: installs what is missing, builds, and then either
# starts the game (./setup.sh play) or runs every test (./setup.sh test).
#   play   build with g++ into build/ and start build/bin/meridoka
#   test   build Release builds with g++ into build/ and with clang into build-clang/, and a
#          clang build with the address and undefined-behaviour sanitizers into
#          build-sanitize/, all with warnings as errors; then run every unit and end-to-end
#          test in each of the three; and a clang build with the thread sanitizer into
#          build-tsan/ for the window's unit and end-to-end tests
#   build  only install and build
#   package  build the game and the ranking server as a player's build does, and make their
#          Debian packages (build/meridoka_*.deb, build/meridoka-server_*.deb)
#   web    build the page into build-web/page/ (Emscripten) and serve it at
#          http://127.0.0.1:8080/ until Ctrl-C
#   web-build  only build the page and print its folder
#   fuzz [SECONDS]  build the fuzz targets with clang into build-fuzz/ and fuzz every reader for
#          SECONDS seconds each (default 600), four at a time; prints executions and coverage.
#          The corpus is kept in fuzz/corpus/ (not in git) and grows from run to run
set -euo pipefail
cd "$(dirname "$0")"

# What playing and building the game (and its Debian package) need, the game's client of the
# ranking server included; the ranking server's libraries come with package, test, build and
# fuzz, the test toolchain with test, build and fuzz (nginx and openssl for the proxy's test).
packages=(g++ cmake ninja-build pkg-config libsdl2-dev libpng-dev unifont dpkg-dev file
          libcpp-httplib-dev nlohmann-json3-dev)
server_packages=(libboost-dev libsqlite3-dev libpq-dev libssl-dev)
test_packages=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev python3
               xvfb xdotool imagemagick desktop-file-utils appstream lintian libxtst6
               libxdamage1 openbox x11-utils postgresql strace util-linux nginx openssl)
case "${1:-play}" in test|build|fuzz) packages+=("${server_packages[@]}" "${test_packages[@]}") ;; esac
case "${1:-play}" in package) packages+=("${server_packages[@]}") ;; esac
# The player's build: the programs, the data set, the icons, manual pages and screenshots,
# everything the package holds, and no tests, benchmarks or server.
play_options=(-DMERIDOKA_WERROR=OFF -DMERIDOKA_TESTS=OFF -DMERIDOKA_BENCH=OFF -DMERIDOKA_SERVER=OFF)
# The test builds: everything (build/ is shared with play, so it is said each time).
all_options=(-DMERIDOKA_TESTS=ON -DMERIDOKA_BENCH=ON -DMERIDOKA_SERVER=ON)

# The page's build and its tests in a real browser. Node and npm come with Debian's nodejs and
# npm unless a node of another packaging is there already (it brings its own npm).
web_packages=(emscripten node-acorn chromium python3)
web_wanted() { case "${1:-play}" in web|web-build|test) return 0 ;; esac; return 1; }
if web_wanted "${1:-play}"; then
    packages+=("${web_packages[@]}")
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
fi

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

# The page, into build-web/page/. The data set's binary files and the icons come from the native
# build's tools (build/, configured as for playing when it is not there yet).
build_web() {
    [ -f build/build.ninja ] || configure build g++ "${play_options[@]}"
    ninja -C build default_data meridoka-headless icons
    # Debian's Emscripten runs its optimiser on node with Debian's acorn module.
    export NODE_PATH=/usr/share/nodejs
    emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMERIDOKA_DATA_DIR="$PWD/build/bin" >/dev/null
    ninja -C build-web
}

# The browser tests' driver (puppeteer-core, which drives Debian's chromium; it downloads no
# browser of its own), at the versions tests/web/package-lock.json names.
web_test_setup() {
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
}

jobs=$(nproc)
mode=${1:-play}
install_missing
case "$mode" in
play)
    # Only what playing and packaging need, so the first start does not wait for the tests to
    # compile. Warnings as errors only in the test builds: a warning of another compiler never
    # stops a player's build.
    configure build g++ "${play_options[@]}"
    ninja -C build
    exec build/bin/meridoka "${@:2}"
    ;;
build)
    build build g++ -DMERIDOKA_WERROR=OFF "${all_options[@]}"
    ;;
package)
    configure build g++ "${play_options[@]}" -DMERIDOKA_SERVER=ON
    ninja -C build
    (cd build && cpack -G DEB)
    ls "$PWD"/build/meridoka_*.deb "$PWD"/build/meridoka-server_*.deb
    ;;
web-build)
    build_web
    echo "$PWD/build-web/page"
    ;;
web)
    build_web
    echo "setup: the page is at http://127.0.0.1:8080/ (Ctrl-C ends)"
    exec python3 -m http.server 8080 --bind 127.0.0.1 --directory build-web/page
    ;;
test)
    build build g++ -DCMAKE_BUILD_TYPE=Release -DMERIDOKA_WERROR=ON -DMERIDOKA_REQUIRE_TESTS=ON \
        "${all_options[@]}" \
        -DMERIDOKA_WEB_PAGE_DIR="$PWD/build-web/page"
    build_web
    web_test_setup
    build build-clang clang++ -DCMAKE_BUILD_TYPE=Release -DMERIDOKA_WERROR=ON -DMERIDOKA_REQUIRE_TESTS=ON
    build build-sanitize clang++ -DMERIDOKA_SANITIZE=ON -DMERIDOKA_BENCH=OFF -DMERIDOKA_WERROR=ON \
        -DMERIDOKA_REQUIRE_TESTS=ON
    # The window's threads under ThreadSanitizer: only the programs and the SDL unit tests.
    configure build-tsan clang++ -DMERIDOKA_TSAN=ON -DMERIDOKA_BENCH=OFF -DMERIDOKA_WERROR=ON \
        -DMERIDOKA_REQUIRE_TESTS=ON
    ninja -C build-tsan meridoka meridoka-headless sdl_unit_tests default_data
    status=0
    for dir in build build-clang; do
        (cd "$dir" && ctest --output-on-failure -j "$jobs") || status=1
    done
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        bash -c 'cd build-sanitize && ctest --output-on-failure -j "$0"' "$jobs" || status=1
    (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/../tests/tsan.supp" \
        ctest --output-on-failure -j "$jobs" -R '^(sdl\.|e2e\.test_window|e2e\.test_sound_device)') ||
        status=1
    # Every fuzz target replays its regression fixtures and fuzzes for a short while.
    build_fuzz
    (cd build-fuzz && ctest --output-on-failure -L fuzz -j 6) || status=1
    exit $status
    ;;
fuzz)
    build_fuzz
    exec python3 fuzz/fuzz.py run --bin build-fuzz/fuzz --seeds build-fuzz/fuzz/seeds \
        --corpus fuzz/corpus --seconds "${2:-600}" --parallel 4
    ;;
*)
    echo "usage: ./setup.sh [play|test|build|package|web|web-build|fuzz [seconds]]" >&2
    exit 2
    ;;
esac
