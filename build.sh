#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the tools and runs them.
#   ./build.sh examples   builds the tools and runs them on the sample files of examples/
#   ./build.sh test       builds everything and runs every test
#   ./build.sh sanitize   runs every test again in an AddressSanitizer + UndefinedBehaviorSanitizer build, every
#                         scan kernel among them
#   ./build.sh tsan       runs every test again in a ThreadSanitizer build: the read-ahead and writer threads
#   ./build.sh fuzz [s]   runs each fuzz target for s seconds (default 60) from its seed corpus
#   ./build.sh windows    cross-builds for 64-bit Windows, runs the tests under wine and makes the zip
#   ./build.sh format     checks that every C++ source is as .clang-format has it (clang-format 14, Debian 12's)
#   ./build.sh format fix formats every C++ source in place
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD

# Installs the Debian packages given that are not there yet.
install_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Warnings stop the build where BOARDTOOLS_WERROR=ON is in the environment, as CI has it (.ci/run); a user's
# build goes on past the new warnings of a newer compiler.
export BOARDTOOLS_WERROR=${BOARDTOOLS_WERROR:-OFF}

# Configures and builds in the folder $build, with the tests or without ($1: ON or OFF).
configure_and_build() {
  cmake -S "$top" -B "$build" -DBOARDTOOLS_TESTS="$1" -DBOARDTOOLS_WERROR="$BOARDTOOLS_WERROR" "${@:2}" >/dev/null
  cmake --build "$build" -j "$(nproc)"
}

# Runs the tests of the build in $build, with the ctest arguments given. A test that hangs fails after ten
# minutes rather than holding the run until CI's own limit.
run_tests() {
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
}

# Builds every test with every scan kernel in the Debug build folder build-$1, compiled with the sanitizer
# flags $2.
sanitized_build() {
  install_packages g++ cmake make libgtest-dev libc-bin
  build=$top/build-$1
  configure_and_build ON -DCMAKE_BUILD_TYPE=Debug -DBOARDTOOLS_SIMD=ON -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer"
}

case "${1:-}" in
  examples)
    install_packages g++ cmake make libc-bin
    build=$top/build-examples
    configure_and_build OFF
    run=$build/examples-run
    rm -rf "$run" && mkdir -p "$run" && cp "$top"/examples/* "$run"/
    cd "$run"
    for tool in boardlog fetchlist sendlist; do
      program=$build/$tool/$tool
      [ -x "$program" ] || continue
      case $tool in boardlog) inputs=(*.LOG) ;; fetchlist) inputs=(*.UP) ;; sendlist) inputs=(*.PAD) ;; esac
      echo "== $tool ${inputs[*]}"
      "$program" "${inputs[@]}"  # the console speaks the locale's charset
    done
    for output in *'$' *.TXT *.APP; do
      [ -e "$output" ] || continue
      echo "== $output (in UTF-8)"
      iconv -f CP932 -t UTF-8 "$output"
    done
    echo "== the outputs, in Shift-JIS with CR LF, are in $run"
    ;;
  test)
    install_packages g++ cmake make libgtest-dev libbenchmark-dev libc-bin groff-base mandoc dpkg-dev lintian strace \
      fusefat dosfstools
    build=$top/build
    configure_and_build ON
    run_tests
    ;;
  sanitize)
    sanitized_build sanitize "-fsanitize=address,undefined -fno-sanitize-recover=all"
    run_tests
    ;;
  tsan)
    sanitized_build tsan "-fsanitize=thread -O1"
    # A race ends the process that shows it at once, a unit test's or a tool's that an end-to-end test runs,
    # and so fails its test. The runtime maps far more than the address-space limit of that one test allows.
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
      run_tests -E '^FaultsTest\.AnAddressSpaceLimit$'
    ;;
  fuzz)
    install_packages g++ cmake make clang libclang-rt-14-dev
    "$top/fuzz/run.sh" "${2:-60}"
    ;;
  windows)
    install_packages cmake make g++-mingw-w64-x86-64 wine64 googletest locales mandoc unzip
    build=$top/build-windows
    # Shift-JIS names need wine's Japanese code page, which it takes from a Japanese locale: one of the
    # build's own, so that the machine's locales do not matter.
    mkdir -p "$build/locales"
    [ -d "$build/locales/ja_JP.UTF-8" ] || localedef -i ja_JP -f UTF-8 "$build/locales/ja_JP.UTF-8" || true
    # And one test runs under the code page 1252 of an English locale.
    [ -d "$build/locales/en_US.UTF-8" ] || localedef -i en_US -f UTF-8 "$build/locales/en_US.UTF-8" || true
    unset LC_ALL LC_CTYPE
    export LOCPATH=$build/locales LANG=ja_JP.UTF-8
    # The wine prefix is the build's own, kept beside it and used again by the next run; the temporary files of
    # the run (wine's server folder, the compiler's, the tests') go to a folder of the build that is removed at
    # the end, so that a run leaves nothing in the system's temporary folder.
    export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix} WINEDEBUG=-all TMPDIR=$build/tmp
    mkdir -p "$WINEPREFIX" "$TMPDIR"
    # The first start makes the prefix (about 20 s); whatever wine still runs at the end is stopped.
    trap '/usr/lib/wine/wineserver64 -k 2> /dev/null || true; rm -rf "$TMPDIR"' EXIT
    /usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -w
    configure_and_build ON -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
    run_tests
    (cd "$build" && cpack -G ZIP > /dev/null)
    echo "== the Windows download: $(ls "$build"/boardtools-*-win64.zip)"
    ;;
  format)
    install_packages clang-format
    # Another version formats some constructs otherwise, and would find differences in sources that have none.
    version=$(clang-format --version)
    [[ $version =~ version\ 14\. ]] || { echo "format: needs clang-format 14, found: $version" >&2; exit 1; }
    mapfile -t sources < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
                                   -type f \( -name '*.cc' -o -name '*.h' \) -print | sort)
    if [ "${2:-}" = fix ]; then
      clang-format -i "${sources[@]}"
      exit 0
    fi
    differing=()
    for source in "${sources[@]}"; do
      clang-format "$source" | cmp -s - "$source" || differing+=("${source#./}")
    done
    if [ ${#differing[@]} -gt 0 ]; then
      printf 'format: differs from .clang-format: %s\n' "${differing[@]}" >&2
      echo "format: ${#differing[@]} of ${#sources[@]} sources differ; './build.sh format fix' formats them" >&2
      exit 1
    fi
    echo "format: all ${#sources[@]} sources as .clang-format has them"
    ;;
  *)
    echo "usage: $0 examples|test|sanitize|tsan|fuzz [seconds]|windows|format [fix]" >&2
    exit 2
    ;;
esac
