#!/bin/sh
# Compiles a test program's own source with clang in place of the project's compiler, which CMake
# passes after our arguments: the tests' code is mostly GoogleTest's and json's templates, which clang
# compiles unoptimised in about two thirds of the time. The code under test keeps the project's compiler.
# --ccache=PATH puts ccache in front.
cache=
case "$1" in --ccache=*) cache=${1#--ccache=}; shift ;; esac
shift
# clang reads a precompiled header already at the output's place as one to include, and a build folder
# made before the tests moved to clang holds GCC's there: it goes first.
header=false out=
prev=
for a in "$@"; do
  [ "$prev" = "-x" ] && [ "$a" = "c++-header" ] && header=true
  [ "$prev" = "-o" ] && out=$a
  prev=$a
done
if $header && [ -n "$out" ]; then rm -f "$out"; fi
if [ -n "$cache" ]; then exec "$cache" clang++ -Wno-unknown-warning-option "$@"; fi
exec clang++ -Wno-unknown-warning-option "$@"
