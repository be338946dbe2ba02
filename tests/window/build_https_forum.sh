#!/usr/bin/env bash
# Configures and builds the program a second time, for an https forum, in a folder of the build
# tree: the same sources, build type, generator and compiler launcher (ccache when the build uses
# it), only the thread-viewer target (with its window module), no tests.
#
#   build_https_forum.sh SOURCE_DIR BINARY_DIR FORUM_BASE_URL FEEDBACK_URL GENERATOR BUILD_TYPE [LAUNCHER]
set -euo pipefail
source_dir=$1 binary_dir=$2 base_url=$3 feedback_url=$4 generator=$5 build_type=$6
launcher=${7:-}

args=(-S "$source_dir" -B "$binary_dir" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type"
    -DBUILD_TESTING=OFF -DFORUM_BASE_URL="$base_url" -DFEEDBACK_URL="$feedback_url")
[ -z "$launcher" ] || args+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
started=$(date +%s)
# Once configured, the build itself configures again when a CMakeLists.txt changes.
if ! grep -qxF "FORUM_BASE_URL:STRING=$base_url" "$binary_dir/CMakeCache.txt" 2>/dev/null; then
    cmake "${args[@]}" >"$binary_dir.configure.log" 2>&1 ||
        { tail -n 30 "$binary_dir.configure.log"; echo "FAIL: the https build did not configure"; exit 1; }
fi
# At most one compile job per core, as the main build; the tests wait for this one.
cmake --build "$binary_dir" --target thread-viewer >"$binary_dir.build.log" 2>&1 ||
    { tail -n 30 "$binary_dir.build.log"; echo "FAIL: the https build did not build"; exit 1; }
echo "built $binary_dir/src/app/thread-viewer for $base_url in $(($(date +%s) - started)) s"
