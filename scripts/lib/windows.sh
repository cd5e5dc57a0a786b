# The Windows build, shared by scripts/windows and scripts/test: Qt for
# Windows made from this Debian release's own qt6-base source with MinGW-w64,
# once, into a cache outside the checkout; the game built against it in
# BUILD_DIR/windows, with its tests run under Wine.
# Needs scripts/lib/build.sh sourced first.

# The MinGW-w64 compilers of the posix thread model, which Qt's threads
# need, and their binutils with the resource compiler.
# dpkg-dev: dpkg-source unpacks the source and applies Debian's patches.
# wine, wine64: the tests and the benchmark run the Windows programs under
# Wine (wine has the command itself on Debian 13);
# nsis: CPack makes the installer with it.
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
                  binutils-mingw-w64-x86-64 dpkg-dev xz-utils qt6-base-dev wine wine64 nsis)

windows_cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvexpro
# The host's Qt tools (moc, rcc, uic) build the Windows Qt and the game: the
# Windows Qt is the same version, from the same Debian source.
windows_qt_source_version() {
  dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null
}
windows_qt_prefix() {
  echo "$windows_cache/qt-$(windows_qt_source_version)-mingw-w64"
}
# What Qt is built with: no more than the game needs (Core, Gui, Widgets,
# Test, the Windows platform, the JPEG and ICO image plugins and the Windows
# styles), each third-party library Qt bundles rather than one for Windows
# that Debian does not have.  Debian's source leaves out the tablet library
# (src/3rdparty/wintab), so tablet events are off; the Windows platform
# plugin of Qt 6.4 does not build without OpenGL, so OpenGL stays (loaded
# at run time, never by the game).
windows_qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
)
# The Windows Qt is there, built with these options, its licences beside it
# (a Qt without them cannot go into a player's folder).
windows_qt_ready() {
  local prefix
  prefix=$(windows_qt_prefix)
  [[ -f $prefix/quorvexpro-options && $(cat "$prefix/quorvexpro-options") == "${windows_qt_options[*]}" &&
     -f $prefix/licenses/copyright ]]
}

# Runs a long step with its output in a log, printing one line; the log's
# end if it fails.
windows_step() {   # windows_step LOG DESCRIPTION COMMAND...
  local log=$1 what=$2; shift 2
  printf '%s (log: %s)...' "$what" "$log"
  if ! "$@" >"$log" 2>&1; then
    echo " failed."
    tail -n 30 "$log" >&2
    return 1
  fi
  echo " done."
}

# qt6-base's source of this release, through apt but with a sources list and
# lists of its own: deb-src lines for the Debian archives the machine's apt
# already uses.  The machine's apt configuration is left as it is.
windows_fetch_qt_source() {   # windows_fetch_qt_source DIR
  local dir=$1 apt=$windows_cache/apt version
  version=$(windows_qt_source_version)
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$dir"
  apt-get indextargets --format '$(ORIGIN)|$(TARGET_OF)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' 2>/dev/null |
    awk -F'|' '$1 == "Debian" && $2 == "deb" { print "deb-src " $3 " " $4 " " $5 }' | sort -u >"$apt/sources.list"
  if [[ ! -s $apt/sources.list ]]; then
    echo "scripts/windows: apt names no Debian archive on this machine to take qt6-base's source from" >&2
    return 1
  fi
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1)
  apt-get "${options[@]}" update &&
    (cd "$dir" && apt-get "${options[@]}" source --download-only "qt6-base=$version") &&
    (cd "$dir" && dpkg-source --no-check -x qt6-base_*.dsc qtbase)
}

# Builds the Windows Qt into the cache, once.
windows_build_qt() {
  windows_qt_ready && return 0
  local prefix work logs
  prefix=$(windows_qt_prefix)
  work=$windows_cache/work
  logs=$windows_cache/logs
  rm -rf "$work" "$prefix"
  mkdir -p "$work" "$logs"
  echo "Building Qt $(windows_qt_source_version) for Windows into $prefix, once (a few minutes on many cores, most of an hour on two):"
  windows_step "$logs/source.log" "  Taking qt6-base's source through apt" windows_fetch_qt_source "$work/source" &&
    windows_step "$logs/configure.log" "  Configuring it for x86_64-w64-mingw32" \
      cmake -G Ninja -S "$work/source/qtbase" -B "$work/build" \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)/cmake" \
        "${windows_qt_options[@]}" &&
    windows_step "$logs/build.log" "  Building it" cmake --build "$work/build" --parallel "$(nproc)" &&
    windows_step "$logs/install.log" "  Installing it" cmake --install "$work/build" || return 1
  # Qt's licence texts and Debian's copyright file, which says what each
  # covers, go with its DLLs into every player's folder
  # (packaging/windows/windows.cmake); the source goes below.
  mkdir -p "$prefix/licenses" &&
    cp "$work/source/qtbase/LICENSES/"* "$prefix/licenses/" &&
    cp "$work/source/qtbase/debian/copyright" "$prefix/licenses/copyright" || return 1
  echo "${windows_qt_options[*]}" >"$prefix/quorvexpro-options"
  rm -rf "$work"
}

# The game, its tests and the benchmark's programs for Windows, in
# BUILD_DIR/windows.  The Linux build's program, in BUILD_DIR, is what the
# game's windows under Wine are compared with (tests/wine_game.py).
build_windows() {
  build_in "$BUILD_DIR/windows" Windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$(windows_qt_prefix)/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQUORVEX_LINUX_PROGRAM="$BUILD_DIR/QuorvexPro"
}
