#!/bin/sh
# The manual pages made from docs/ are well-formed roff: groff formats them
# for an 80-column terminal without a warning, and each has its NAME line.
set -eu
dir=$1
status=0
for page in "$dir"/qorvsift.1 "$dir"/qorvsift.ini.5; do
  warnings=$(groff -k -man -Tutf8 -ww -rLL=80n -z -t "$page" 2>&1) || status=1
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    status=1
  fi
  name=$(basename "$page" | sed 's/\.[0-9]$//')
  if ! groff -k -man -Tutf8 -P-cbou -t "$page" 2>/dev/null | grep -q "^ *$name - "; then
    echo "$page: no NAME line \"$name - ...\""
    status=1
  fi
done
[ $status -eq 0 ] && echo "manual pages format cleanly"
exit $status
