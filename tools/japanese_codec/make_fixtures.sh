#!/usr/bin/env bash
# Writes the encoded text fixtures under tests/fixtures/text/ from their UTF-8 sources with
# glibc's iconv: the Japanese sample as code page 932 and as EUC-JP, and the code page 932 extras
# (NEC and IBM characters, the first and last user-defined codes) as code page 932 only.
set -euo pipefail
dir=$(cd "$(dirname "$0")/../.." && pwd)/tests/fixtures/text
iconv -f UTF-8 -t CP932 "$dir/sample.utf8.txt" > "$dir/sample.cp932.txt"
iconv -f UTF-8 -t EUC-JP "$dir/sample.utf8.txt" > "$dir/sample.eucjp.txt"
iconv -f UTF-8 -t CP932 "$dir/cp932_extras.utf8.txt" > "$dir/cp932_extras.cp932.txt"
