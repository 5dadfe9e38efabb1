#!/usr/bin/env bash
# Fails when a C++ source of src/, configurazione/, tests/, bench/ or fuzz/ differs from what
# clang-format-16 makes of it with the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' \
  'fuzz/*.cpp' 'fuzz/*.hpp' 'configurazione/*.cpp' 'configurazione/*.hpp' | xargs -0 -r clang-format-16 --dry-run --Werror
