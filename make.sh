#!/usr/bin/env bash
# Installs what the project needs (Debian 12), builds it and runs it.
#   ./make.sh run [words...]
#                    build the programs (target "programs": the libraries,
#                    the two launchers, the content pack, the scripts and the
#                    configuration folder; no tests) and run the dedicated
#                    server in the foreground until Ctrl+C; further words go
#                    to the server (e.g. -serveralivefile for the heartbeat
#                    file)
#   ./make.sh programs
#                    build the target "programs" in the test command's
#                    Release build folder (build-release), for a server
#                    beside the tests (.ci/run)
#   ./make.sh test   build and run the whole test suite: a Release build
#                    with the benchmarks (g++), an AddressSanitizer +
#                    UndefinedBehaviorSanitizer build (clang) that also holds
#                    the fuzz targets, and the network transport's tests
#                    under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libenet-dev  # benchmark only: bench/net measures the transport beside it
  libunwind-dev libdw-dev zlib1g-dev libexpat1-dev
  clang libclang-rt-14-dev llvm  # llvm: the sanitizers' symbolizer on the PATH
  libsdl2-dev libxkbcommon-dev xkb-data
  libode-dev
  qtbase5-dev
  libpython3-dev libpython3.11-dev libpython3.11-stdlib
  libopenal-dev libmpg123-dev libsndfile1-dev
  libepoxy-dev libegl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri libstb-dev libsquish-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libassimp-dev  # tests only: an oracle for the .x parser's standard templates
  libtinygltf-dev  # the skeletal runtime reads skinned models from binary glTF
  libssl-dev openssl python3  # the portal library's TLS; the portal service and its tests
  curl chromium  # tests only: requests to and pages of the administration server
  iproute2 util-linux  # tests only: the LAN join test runs both programs in a network namespace of its own (ip, nsenter)
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "== installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

jobs=$(nproc)

build() {  # build DIR [cmake options...]; the targets in $targets, else all
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" ${targets:-}
}

step() {  # step TITLE: a heading with the seconds since the start
  echo "== $1 (at ${SECONDS} s)"
}

run_tests() {  # run_tests DIR
  # One process a test program (or a shard of one): a failing program's
  # output is shown with its start and its end, where the case that failed
  # or crashed is named.
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 1800 \
    --test-output-size-failed 2000000 --test-output-truncation middle
}

case "${1:-}" in
  run)
    shift
    install_packages
    targets=programs build build
    echo "== starting the dedicated server (Ctrl+C stops it)"
    exec build/bin/KorvathQuarrowServer -user:server -nulldevice "$@"
    ;;
  programs)
    install_packages
    targets=programs build build-release -DCMAKE_BUILD_TYPE=Release -DKQ_BENCH=ON
    ;;
  test)
    install_packages
    # The g++ run is a Release build with the benchmarks: it catches what
    # -O3 alone reports and runs the tests on the code as shipped.
    step "Release build with the benchmarks (g++), tests"
    build build-release -DCMAKE_BUILD_TYPE=Release -DKQ_BENCH=ON
    run_tests build-release
    # The dedicated server under 64 simulated clients on free loopback
    # ports; an hour by default (server_soak --help).
    step "soak, 60 s"
    build-release/bin/server_soak --seconds 60
    # One clang build serves the sanitizer run of the tests and the fuzz
    # targets, so that the sources are compiled once for both.
    step "sanitizer build (clang, ASan + UBSan) with the fuzz targets"
    CC=clang CXX=clang++ build build-fuzz -DKQ_FUZZ=ON -DKQ_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-fuzz
    step "ThreadSanitizer build of the network transport's and the portal library's tests"
    cmake -S . -B build-tsan -G Ninja -DKQ_TSAN=ON >/dev/null
    ninja -C build-tsan net_transport_tests platformhostlink_tests
    TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/bin/net_transport_tests --gtest_brief=1
    KQ_SOURCE_DIR="$PWD" TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/bin/platformhostlink_tests --gtest_brief=1
    step "fuzz targets, ${FUZZ_SECONDS:-15} s each, $jobs at a time"
    fuzzers=()
    for dir in fuzz/*/; do
      [ -f "$dir/CMakeLists.txt" ] || continue  # fuzz/shared/ holds set-ups, no target
      name=$(sed -n 's/^add_executable(\([a-z_]*_fuzz\) .*/\1/p' "$dir/CMakeLists.txt" | head -n1)
      [ -n "$name" ] && fuzzers+=("$name:$dir")
    done
    # A fuzzer is one thread: one per core, each its full time. Each one's
    # output goes to its log, shown whole when it ends, so that the lines of
    # two never mix.
    mkdir -p build-fuzz/fuzz-logs
    declare -A fuzzing=()  # pid -> name
    failed=()
    fuzz_done() {  # waits for one fuzzer to end and shows its log
      local pid rc=0
      wait -n -p pid || rc=$?
      echo "== fuzzer ${fuzzing[$pid]} (exit $rc)"
      cat "build-fuzz/fuzz-logs/${fuzzing[$pid]}.txt"
      [ "$rc" -eq 0 ] || failed+=("${fuzzing[$pid]}")
      unset "fuzzing[$pid]"
    }
    for entry in "${fuzzers[@]}"; do
      name=${entry%%:*} dir=${entry#*:}
      [ ${#fuzzing[@]} -lt "$jobs" ] || fuzz_done
      mkdir -p "build-fuzz/corpus/$name"
      "build-fuzz/bin/$name" -max_total_time="${FUZZ_SECONDS:-15}" -timeout=10 -rss_limit_mb=2048 \
        "build-fuzz/corpus/$name" "$dir/corpus" >"build-fuzz/fuzz-logs/$name.txt" 2>&1 &
      fuzzing[$!]=$name
    done
    while [ ${#fuzzing[@]} -gt 0 ]; do fuzz_done; done
    if [ ${#failed[@]} -gt 0 ]; then
      echo "== fuzzers that failed: ${failed[*]}" >&2
      exit 1
    fi
    step "all tests passed"
    ;;
  *)
    echo "usage: $0 run|programs|test" >&2
    exit 2
    ;;
esac
