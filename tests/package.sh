#!/usr/bin/env bash
# Makes the Debian package of a finished build with cpack, in a scratch
# folder, and reads it back.
# Usage: package.sh CPACK BUILD_DIR depends QT_VERSION
#          the package's Depends name the libraries the program is linked
#          with, and the exact Qt it was built with; skipped (77) where
#          dpkg-shlibdeps is missing
#        package.sh CPACK BUILD_DIR without-shlibdeps
#          with dpkg-shlibdeps out of reach, packaging stops with an error
#          that names it, and no package is made
set -uo pipefail
cpack=$1 build=$2 mode=$3 qt_version=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_package() {   # make_package [CPACK_OPTION ...]: cpack's status; its output in $work/cpack.log
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" "$@" >"$work/cpack.log" 2>&1
}

case $mode in
  depends)
    command -v dpkg-shlibdeps >/dev/null || { echo "skipped: dpkg-shlibdeps missing (package dpkg-dev)"; exit 77; }
    make_package || { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
    deb=$(ls "$work"/out/*.deb)
    depends=$(dpkg-deb --field "$deb" Depends)
    echo "Depends: $depends"
    failures=0
    # Debian 13 renamed Qt's libraries for its 64-bit time_t, with a t64 suffix.
    for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
      if [[ ", $depends," =~ ,\ ${library//+/\\+}(t64)?[\ ,] ]]; then
        echo "ok - depends on $library"
      else
        echo "not ok - depends on $library"
        failures=$((failures + 1))
      fi
    done
    # The platform layer's private interface: this Qt's exact version.
    # Debian 12 names it qt6-base-abi, Debian 13 qt6-base-private-abi.
    if [[ -n $qt_version && ", $depends," =~ ,\ qt6-base(-private)?-abi\ \(=\ ${qt_version//./\\.}\), ]]; then
      echo "ok - depends on the Qt it was built with, $qt_version"
    else
      echo "not ok - depends on the Qt it was built with, qt6-base(-private)-abi (= ${qt_version:-?})"
      failures=$((failures + 1))
    fi
    [[ $failures -eq 0 ]]
    ;;
  without-shlibdeps)
    # The same PATH, less dpkg-shlibdeps: a folder of links to every other
    # program on it, the first of each name as the shell would find it. CMake
    # looks for programs in the system's folders too, whatever PATH says;
    # CMAKE_FIND_USE_CMAKE_SYSTEM_PATH keeps it to PATH.
    mkdir "$work/bin"
    declare -A programs=()
    IFS=: read -ra path_dirs <<<"$PATH"
    for dir in "${path_dirs[@]}"; do
      for program in "$dir"/*; do
        name=${program##*/}
        [[ -x $program && ! -d $program && $name != dpkg-shlibdeps && -z ${programs[$name]:-} ]] &&
          programs[$name]=$program
      done
    done
    ln -s -t "$work/bin" "${programs[@]}"
    status=0
    PATH=$work/bin make_package -D CMAKE_FIND_USE_CMAKE_SYSTEM_PATH=FALSE || status=$?
    cat "$work/cpack.log"
    failures=0
    if [[ $status -ne 0 ]]; then echo "ok - cpack failed (status $status)"; else echo "not ok - cpack succeeded"; failures=1; fi
    if grep -q 'dpkg-shlibdeps was not found' "$work/cpack.log"; then
      echo "ok - the error names dpkg-shlibdeps"
    else
      echo "not ok - no error names dpkg-shlibdeps"; failures=$((failures + 1))
    fi
    if ls "$work"/out/*.deb >/dev/null 2>&1; then
      echo "not ok - a package was made: $(ls "$work"/out/*.deb)"; failures=$((failures + 1))
    else
      echo "ok - no package was made"
    fi
    [[ $failures -eq 0 ]]
    ;;
  *) echo "package.sh: unknown mode $mode" >&2; exit 2 ;;
esac
