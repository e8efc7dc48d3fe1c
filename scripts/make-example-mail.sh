#!/usr/bin/env bash
# Writes the bundled example mailbox example/mail/ from scratch, and the files
# coded in it to example/originals/ (scripts/run-example.sh compares what it
# decodes with them):
#   saved-mail.txt   a saved text mailbox: a uuencoded picture in one message and
#                    a plain message
#   0000beef.pkt     a Fido packet (made by crashwrite): a plain echomail message
#                    and a uuencoded archive posted in two parts in one echo area
#   inbound.zer      a ZConnect buffer: a BASE64 (MIME) attachment and a plain message
# The coded files are made from fixed bytes, so every run codes the same data
# (only the packet's date lines change). Needs python3, uuencode (sharutils) and
# crashwrite (crashmail).
set -euo pipefail
cd "$(dirname "$0")/.."
out=example/mail
originals=example/originals
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$originals"

# Fixed "binary" contents: a checker picture and an archive-like file.
python3 - "$work" <<'PY'
import sys, struct
w = sys.argv[1]
rows = []
for y in range(48):
    rows.append(bytes(((x // 8 + y // 8) % 2) * 255 for x in range(64)))
with open(f"{w}/checker.pgm", "wb") as f:
    f.write(b"P5\n64 48\n255\n" + b"".join(rows))
x = 12345
data = bytearray()
for i in range(14000):
    x = (x * 1103515245 + 12345) & 0x7fffffff
    data.append((x >> 16) & 0xff)
with open(f"{w}/tools.arc", "wb") as f:
    f.write(b"ARC demo\0" + bytes(data))
PY

uuencode "$work/checker.pgm" checker.pgm > "$work/checker.uue"
uuencode "$work/tools.arc" tools.arc > "$work/tools.uue"
# Split the archive's lines in two halves: part 1 keeps "begin", part 2 the end.
total=$(wc -l < "$work/tools.uue")
half=$((total / 2))
head -n "$half" "$work/tools.uue" > "$work/tools.1"
tail -n +"$((half + 1))" "$work/tools.uue" > "$work/tools.2"

{
  printf 'From: Anna Example\nSubject: checker.pgm - a test picture\n\n'
  printf 'Hi all,\n\nhere is the picture I promised.\n\n'
  cat "$work/checker.uue"
  printf '\nCheers, Anna\n\n'
  printf 'From: Bert Example\nSubject: the tools archive\n\n'
  printf 'I have posted the tools archive in two parts in FIDO.BIN.\n\n'
} > "$out/saved-mail.txt"

# Three messages from crashwrite, joined into one packet: a plain one, then
# both parts of the archive in the same echo area.
printf 'Hello echo,\nno files in this one.\n' > "$work/text1"
{ printf 'First half of the tools archive.\n\n'; cat "$work/tools.1"; } > "$work/text2"
{ printf 'Here comes the second half.\n\n'; cat "$work/tools.2"; } > "$work/text3"
write_message() {  # number from subject area
  mkdir -p "$work/p$1"
  (cd "$work/p$1" && crashwrite DIR . FROMNAME "$2" FROMADDR 2:246/1 TONAME All \
     TOADDR 2:246/1234 SUBJECT "$3" AREA "$4" TEXT "../text$1" NOMSGID >/dev/null)
}
write_message 1 "Carl Example" "hello" FIDO.TALK
write_message 2 "Bert Example" "tools.arc [1/2]" FIDO.BIN
write_message 3 "Bert Example" "tools.arc [2/2]" FIDO.BIN
{
  head -c 58 "$(ls "$work"/p1/*.pkt)"
  for n in 1 2 3; do
    p=$(ls "$work/p$n"/*.pkt)
    # The messages without the packet header (58 bytes) and end word (2 bytes).
    tail -c +59 "$p" | head -c $(($(stat -c %s "$p") - 60))
  done
  printf '\0\0'
} > "$out/0000beef.pkt"

# A ZConnect buffer with a MIME attachment in BASE64 and a plain message.
python3 - "$work" "$out/inbound.zer" <<'PY'
import base64, sys
w, target = sys.argv[1], sys.argv[2]
payload = bytes((i * 7 + i // 13) % 256 for i in range(3000))
b64 = base64.encodebytes(payload).decode().replace("\n", "\r\n")
body1 = ("This is a multi-part message in MIME format.\r\n\r\n"
         "--=_boundary\r\nContent-Type: text/plain\r\n\r\nThe table is attached.\r\n\r\n"
         "--=_boundary\r\nContent-Type: application/octet-stream; name=\"table.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" + b64 + "\r\n--=_boundary--\r\n")
body2 = "No attachment here.\r\n"
def msg(emp, bet, body, mid):
    head = (f"ABS: dora@point.zer (Dora Example)\r\nEMP: {emp}\r\nBET: {bet}\r\n"
            f"EDA: 20261216120000W+0\r\nMID: {mid}@point.zer\r\nROT: point\r\nLEN: {len(body)}\r\n\r\n")
    return head + body
with open(target, "wb") as f:
    f.write((msg("/DEMO/FILES", "table.bin", body1, "1") + msg("/DEMO/TALK", "hello", body2, "2")).encode("latin-1"))
with open(w + "/table.bin", "wb") as f:
    f.write(payload)
PY
cp "$work/checker.pgm" "$work/tools.arc" "$work/table.bin" "$originals/"
echo "example mail written to $out:"
ls -l "$out"
echo "the files coded in it, in $originals:"
ls -l "$originals"
