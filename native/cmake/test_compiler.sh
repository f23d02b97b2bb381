#!/bin/sh
# Compiles a test program's own source with clang in place of the project's compiler, which CMake
# passes after our arguments: the tests' code is mostly GoogleTest's and json's templates, which clang
# compiles unoptimised in about half the time. The code under test keeps the project's compiler.
# --ccache=PATH puts ccache in front.
cache=
case "$1" in --ccache=*) cache=${1#--ccache=}; shift ;; esac
shift
if [ -n "$cache" ]; then exec "$cache" clang++ -Wno-unknown-warning-option "$@"; fi
exec clang++ -Wno-unknown-warning-option "$@"
