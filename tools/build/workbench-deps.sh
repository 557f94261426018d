#!/usr/bin/env bash
# Installs the workbench's npm packages, pinned by workbench/package-lock.json,
# when they are missing.
set -euo pipefail
workbench="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../workbench" && pwd)"
if [ ! -d "$workbench/node_modules/ws" ] || [ ! -d "$workbench/node_modules/playwright-core" ]; then
  (cd "$workbench" && npm ci --no-audit --no-fund --loglevel=error >&2)
fi
