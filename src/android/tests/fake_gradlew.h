#pragma once
// A stand-in for a project's Gradle wrapper: it records its arguments and
// the variables a build depends on, prints Gradle's task, success and failure
// lines, and writes a debug APK with its listing. The file "mode" beside it
// makes it fail, sleep until stopped, or leave a child holding its output.

#include <string_view>

namespace android_run::fakes {

inline constexpr std::string_view fake_gradlew = R"sh(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" > "$here/argv.txt"
printf 'ANDROID_SERIAL=%s\nJAVA_HOME=%s\nPWD=%s\n' "${ANDROID_SERIAL-unset}" "${JAVA_HOME-unset}" "$(pwd)" > "$here/env.txt"
mode=$(cat "$here/mode" 2>/dev/null)
echo "> Task :app:preBuild UP-TO-DATE"
case "$mode" in
fail)
  echo "FAILURE: Build failed with an exception." >&2
  echo "* What went wrong:" >&2
  echo "Execution failed for task ':app:compileDebugKotlin'." >&2
  echo "BUILD FAILED in 3s"
  exit 1 ;;
sleep)
  echo $$ > "$here/pid"
  sleep 30
  exit 0 ;;
linger)
  sleep 30 &
  echo $! > "$here/lingerer"
  echo "BUILD SUCCESSFUL in 1s"
  exit 0 ;;
esac
out="$here/app/build/outputs/apk/debug"
mkdir -p "$out"
printf 'PK\003\004' > "$out/app-debug.apk"
printf '{"version":3,"applicationId":"com.example.shop","elements":[{"type":"SINGLE","outputFile":"app-debug.apk"}]}' > "$out/output-metadata.json"
printf 'bad \377 byte\r\n'
echo "BUILD SUCCESSFUL in 2s"
printf 'no line feed'
)sh";

}  // namespace android_run::fakes
