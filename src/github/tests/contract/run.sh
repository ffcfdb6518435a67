#!/bin/sh
# The contract check: the program dumps what it sends and reads GitHub's
# example replies, then node validates the dump against GitHub's schemas.
# Skips (77) when the schema packages are not installed (scripts/deps).
# usage: run.sh DUMP_PROGRAM CONTRACT_FOLDER MODULES_DIR OUT_DIR
set -eu
dump=$1 here=$2 modules=$3 out=$4
if ! command -v node >/dev/null || [ ! -f "$modules/node_modules/@octokit/graphql-schema/schema.graphql" ]; then
  echo "the GitHub schema packages are not installed (scripts/deps): skipped"
  exit 77
fi
"$dump" "$here/rest_operations.json" "$out/contract_dump.json"
exec node "$here/check.mjs" "$modules" "$here/rest_operations.json" "$out/contract_dump.json"
