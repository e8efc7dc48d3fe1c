#!/bin/sh
# Writes a manual page from a page of docs/, so that the manual and the docs
# are one text:
#   man-page.sh SOURCE.md NAME SECTION VERSION DATE > NAME.SECTION
# The page's title line "# name — what it is" becomes the NAME section, each
# "## Heading" a section in capitals, each "### Heading" a subsection; lowdown
# turns the rest of the markdown into roff.
set -eu
source=$1 name=$2 section=$3 version=$4 date=$5
sed -e '1s/^# \([^ ]*\) — \(.*\)$/# NAME\n\n\L\1\E \\- \2/' \
    -e 's/^## \(.*\)$/# \U\1/' \
    -e 's/^### /## /' "$source" |
  lowdown -s -Tman --out-no-smarty \
    -M "title=$name" -M "section=$section" -M "date=$date" -M "source=qorvsift $version" \
    -M "volume=QorvSift manual"
