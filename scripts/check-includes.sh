#!/usr/bin/env bash
# Compiles every source of the targets that use precompiled headers once more without them, syntax
# only, as the default configuration (no precompiled headers) builds it: a source that compiles
# only because a precompiled header brings in what it forgot to include fails here. Run it after a
# build of each tree, when the generated sources and moc headers exist. A source that an earlier
# tree checked is not checked again (the fuzz tree compiles the application's logic again).
#   scripts/check-includes.sh BUILD_DIR...
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: $0 BUILD_DIR..." >&2
  exit 2
fi

commands=$(mktemp)
trap 'rm -f "$commands"' EXIT
count=0
declare -A checked=()  # the sources of the trees before
for build in "$@"; do
  dir=$(cd "$build" && pwd)
  declare -A tree=()
  # Compile commands that include a precompiled header, not the commands that make one.
  while IFS= read -r command; do
    source=${command##* -c }
    [[ -n ${checked[$source]:-} ]] && continue
    tree[$source]=1
    count=$((count + 1))
    # No compiler launcher, header or dependency file; no object written.
    # (GCC's form of the header: -include; clang's: -Xclang -include-pch, -Xclang -include.)
    command=$(sed -E 's#^[^ ]*ccache ##; s# -include [^ ]*cmake_pch[^ ]*##g;
                      s# -Xclang -include(-pch)? -Xclang [^ ]*cmake_pch[^ ]*##g; s# -Winvalid-pch##g;
                      s# -MD##; s# -M[TF] [^ ]+##g; s# -o [^ ]+##; s# -c # -fsyntax-only -c #' \
                 <<<"$command")
    printf 'cd %q && %s\0' "$dir" "$command" >>"$commands"
  done < <(ninja -C "$dir" -t commands | grep -F -e cmake_pch | grep -E -e ' -c [^ ]+$' |
           grep -v -F -e ' -x c++-header ')
  for source in "${!tree[@]}"; do checked[$source]=1; done
  unset tree
done

if [[ $count -eq 0 ]]; then
  echo "check-includes: no target of $* uses precompiled headers"
  exit 0
fi
start=$SECONDS
# Each failing source prints its first errors in one write, so parallel reports do not mix.
if ! xargs -0 -n1 -P"$(nproc)" sh -c \
     'out=$(eval "$1" 2>&1) || { printf "%s\n\n" "$(printf "%s\n" "$out" | head -n 30)"; exit 1; }' sh \
     <"$commands"; then
  echo "check-includes: the sources above compile only through a precompiled header;" \
       "include what they use" >&2
  exit 1
fi
echo "check-includes: $count compiles pass without precompiled headers ($((SECONDS - start)) s)"
