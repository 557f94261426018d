#!/usr/bin/env bash
# Fails when any object of a module needs constructing at load time. Modules
# link no C runtime, so a constructor would never run and its record would
# stay zero: every record must be constant-initialised.
set -euo pipefail
objdump="$1"; shift
status=0
for object in "$@"; do
  if "$objdump" -h "$object" | grep -qE '\.(ctors|init_array|dtors|fini_array|tls)'; then
    echo "error: $object needs run-time initialisation; make its records constant-initialised" >&2
    status=1
  fi
done
exit $status
