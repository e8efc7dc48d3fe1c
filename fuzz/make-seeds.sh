#!/usr/bin/env bash
# Writes the seed corpora under fuzz/seeds/<target>/ from the output of
# independent tools: uuencode (sharutils), uuenview (uudeview: -u, -x, -b,
# split postings), mpack, binhex (macutils), crashwrite (crashmail), and the
# program itself for the part databases. Stored messages and ZConnect buffers
# are written field by field from their published layouts. python3 assembles
# the binary files. Run from anywhere; needs a built build-test/qorvsift (or
# QORVSIFT=path).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
qorvsift=${QORVSIFT:-$root/build-test/qorvsift}
for tool in uuencode uuenview mpack binhex crashwrite python3; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup-deps.sh --test)" >&2; exit 1; }
done
[[ -x $qorvsift ]] || { echo "no program at $qorvsift (build build-test/ first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Deterministic payloads that do not look like text.
python3 - <<'PY'
import random
for name, size, seed in [("tiny.bin", 45, 1), ("small.bin", 700, 2), ("mid.bin", 3000, 3), ("two.zip", 1500, 4),
                         ("split.bin", 13000, 5)]:
    r = random.Random(seed)
    open(name, "wb").write(bytes(r.randrange(256) for _ in range(size)))
open("notes.txt", "w").write("Plain text file\nwith two lines\n")
PY

mkdir -p coded
uuencode small.bin small.bin >coded/uuencode.txt
uuencode -m mid.bin mid.bin >coded/uuencode-m.txt
uuenview -u tiny.bin >coded/uuenview-u.txt
uuenview -x small.bin >coded/uuenview-x.txt
uuenview -b small.bin >coded/uuenview-b.txt
# split.001 .. split.003: a posting split into pieces of 200 lines (the smallest uuenview makes);
# the seeds keep each piece's head and tail.
(cd coded && uuenview -u -200 -od . ../split.bin >/dev/null 2>&1)
mpack -s "two.zip" -o coded/mpack.txt two.zip
mpack -s "mid.bin" -m 1500 -o coded/mpack-part mid.bin  # message/partial pieces
cp small.bin small-copy.bin
binhex -d small-copy.bin >coded/binhex.hqx
ls coded >/dev/null

python3 - "$root" "$qorvsift" <<'PY'
import os, struct, subprocess, sys, glob, random, shutil
root, qorvsift = sys.argv[1], sys.argv[2]
seeds = os.path.join(root, "fuzz", "seeds")

def coded(name):
    return open(os.path.join("coded", name), "rb").read()

def crlf(b):
    return b.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")

def cr(b):
    return b.replace(b"\r\n", b"\n").replace(b"\n", b"\r")

def save(target, name, data):
    d = os.path.join(seeds, target)
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, name), "wb").write(data)

def head_tail(b, lines=14):  # a long piece shortened to its first and last lines
    ls = b.split(b"\n")
    return b"\n".join(ls[:lines] + ls[-lines:]) if len(ls) > 2 * lines else b

split = sorted(glob.glob("coded/split.0*"))
bodies = {
    "uuencode": coded("uuencode.txt"),
    "uuencode-m": coded("uuencode-m.txt"),
    "uuenview-u": coded("uuenview-u.txt"),
    "uuenview-x": coded("uuenview-x.txt"),
    "uuenview-b": coded("uuenview-b.txt"),
    "mpack": coded("mpack.txt"),
    "binhex": coded("binhex.hqx"),
}
for i, f in enumerate(split[:3]):
    bodies["uuenview-split%d" % (i + 1)] = head_tail(open(f, "rb").read())
partials = sorted(glob.glob("coded/mpack-part*"))
for i, f in enumerate(partials[:2]):
    bodies["mpack-partial%d" % (i + 1)] = open(f, "rb").read()

def cut(body, keep):  # a block that stops early (no end line)
    lines = body.split(b"\n")
    return b"\n".join(lines[:keep]) + b"\n"

# scanner: message bodies; a lone form feed line separates messages.
for name, body in bodies.items():
    save("scanner", name, body)
save("scanner", "two-messages", bodies["uuenview-split1"] + b"\f\n" + bodies.get("uuenview-split2", b""))
save("scanner", "cut-block", cut(bodies["uuencode"], 6) + b"~after the block\n")
save("scanner", "pgp-armour", b"-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1\n\n" + bodies["uuenview-u"] +
     b"-----BEGIN PGP SIGNATURE-----\n\niQA/AwUBOABCDEF=\n=abcd\n-----END PGP SIGNATURE-----\n")
save("scanner", "split-kludge", b"\x01SPLIT: 01 Jan 96 12:00:00 @2:246/1 123 01/03 +++++++++++\n" + bodies["uuencode"])

# text_reader: [MODIFYAREA] mode byte (0 none, 1 NO, 2 SHORTEN, 3 DELETE, 4 MAYDELETE) + a mailbox.
def mailbox(*pairs):
    out = b""
    for subject, body in pairs:
        out += b"Subject: " + subject + b"\n~text before\n" + body + b"~text behind\n"
    return out
save("text_reader", "shorten-uu", b"\x02" + mailbox((b"small.bin", bodies["uuencode"])))
save("text_reader", "shorten-mixed", b"\x02" + mailbox((b"x", bodies["uuenview-x"]), (b"b64", bodies["uuenview-b"]),
                                                    (b"hqx", bodies["binhex"])))
save("text_reader", "delete-mpack", b"\x03" + mailbox((b"two.zip", bodies["mpack"])))
save("text_reader", "crlf-split", b"\x04" + crlf(mailbox((b"split.bin [1/2]", bodies.get("uuenview-split1", b"")),
                                                         (b"split.bin [2/2]", bodies.get("uuenview-split2", b"")))))
save("text_reader", "cut-block", b"\x02" + mailbox((b"cut", cut(bodies["uuencode"], 5))))
save("text_reader", "unchanged", b"\x01" + mailbox((b"uu", bodies["uuenview-u"])))

# packet_reader: mode byte + a packet written by crashwrite.
def crashwrite(subject, text, area="", toaddr="2:246/1234", toname="All", fromaddr="2:246/1"):
    d = "cw"
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    open(os.path.join(d, "text"), "wb").write(text)
    args = ["crashwrite", "DIR", ".", "FROMNAME", "Sender", "FROMADDR", fromaddr, "TONAME", toname,
            "TOADDR", toaddr, "SUBJECT", subject, "TEXT", "text"]
    if area:
        args += ["AREA", area]
    subprocess.run(args, cwd=d, check=True, stdout=subprocess.DEVNULL)
    pkt = [f for f in os.listdir(d) if f.endswith(".pkt")][0]
    return open(os.path.join(d, pkt), "rb").read()

def packed(pkt):  # the messages of a packet without header and terminator
    return pkt[58:-2]

p1 = crashwrite("small.bin", cr(b"~Hello\n" + bodies["uuencode"] + b"~bye\n"), area="BINARIES")
p2 = crashwrite("plain", cr(b"~Just text.\n"), area="BINARIES")
p3 = crashwrite("b64", cr(bodies["uuenview-b"]), area="BINARIES")
save("packet_reader", "shorten-echo", b"\x02" + p1[:-2] + packed(p2) + packed(p3) + b"\0\0")
save("packet_reader", "delete-echo", b"\x03" + p1[:-2] + packed(p2) + b"\0\0")
pn = crashwrite("split.bin [1/2]", cr(b"~netmail\n" + bodies.get("uuenview-split1", b"")))
save("packet_reader", "netmail-part", b"\x04" + pn)
save("packet_reader", "binhex", b"\x02" + crashwrite("hqx", cr(bodies["binhex"]), area="MAC"))

# message_reader: mode byte + a stored message (190-byte header, text, NUL).
def stored(subject, body, to=b"Joe User", zone=2, net=240, node=1234, point=0):
    h = bytearray(190)
    h[0:6] = b"Sender"
    h[36:36 + len(to)] = to
    h[72:72 + len(subject)] = subject
    h[144:163] = b"01 Jan 96  12:00:00"
    struct.pack_into("<H", h, 166, node)
    struct.pack_into("<H", h, 174, net)
    struct.pack_into("<H", h, 176, zone)
    struct.pack_into("<H", h, 180, point)
    struct.pack_into("<H", h, 186, 1)  # private
    return bytes(h) + body + b"\0"
save("message_reader", "shorten-uu", b"\x02" + stored(b"small.bin", cr(b"~Hi\n" + bodies["uuencode"] + b"~bye\n")))
save("message_reader", "delete-mpack", b"\x03" + stored(b"two.zip", cr(bodies["mpack"])))
save("message_reader", "maydelete-xx", b"\x04" + stored(b"x", cr(bodies["uuenview-x"])))
save("message_reader", "cut", b"\x02" + stored(b"cut", cr(cut(bodies["uuencode"], 4) + b"~after\n")))

# zconnect_reader: mode byte + a ZConnect buffer (header lines, LEN:, body).
def zc(emp, bet, body):
    body = crlf(body)
    head = (b"ABS: sender@point.zer\r\nEMP: " + emp + b"\r\nBET: " + bet + b"\r\nLEN: " +
            str(len(body)).encode() + b"\r\nMID: 1." + emp.strip(b"/").replace(b"/", b".") + b"@point.zer\r\nROT: point\r\n\r\n")
    return head + body
save("zconnect_reader", "shorten", b"\x02" + zc(b"/TEST/BIN", b"small.bin", b"~Hi all,\n" + bodies["uuencode"] + b"~bye\n") +
     zc(b"user@host.zer", b"hello", b"~Just text.\n"))
save("zconnect_reader", "delete-mime", b"\x03" + zc(b"/TEST/BIN", b"two.zip", bodies["mpack"]))
save("zconnect_reader", "maydelete-b64", b"\x04" + zc(b"/TEST/BIN", b"b64", bodies["uuenview-b"]) + zc(b"/A", b"t", b"~x\n"))
save("zconnect_reader", "cut", b"\x02" + zc(b"/TEST/BIN", b"cut", cut(bodies["uuencode"], 5) + b"~after\n"))

# ini_reader: configurations with relative paths (inside the run directory).
base = (b"[GENERAL]\nDATABASEPATH=db\nEXTRACTPATH=out\nEXTRACTBADPATH=bad\nLOGPATH=log\nLOGLEVEL=ALL\n"
        b"DUPEHANDLING=RENAME\nMEMSIZE=512\nTEXTMARK=\"Subject:\"\nAUTOFILEEXTENSION=YES\n[END]\n")
save("ini_reader", "general", base)
save("ini_reader", "areas", base + b"[DECODEAREA]\n+*\n-JUNK*\n[END]\n[MODIFYAREA]\n*,SHORTEN,PKT+MSG+ZCONNECT+TEXT\n"
     b"BIN*,DELETE,PKT\n,MAYDELETE,MSG\n[END]\n[EXTRACTPATH]\nout,RENAME,BIN*,\"ZIP\"\nbad,,,\n[END]\n")
save("ini_reader", "netmail", base + b"[NETMAILFILTER]\n+Joe User@2:240/1234\n-2:*/*\n+1:*/*.*\n[END]\n"
     b"[FILTERSETTINGS]\nAKA=2:240/1234\nAKA=21:1/100.7\nOUTBOUNDPATH=outbound\nFILEPATH=fwd\nMINSIZE=4000\nHOLDDAYS=14\n"
     b"DOMAIN=21,othernet,other\nSENDPKT=PKT,netout,BINKLEY,385\nSENDMSG=MSG,netout,ATTACH,385,913\nATTACHMESSAGE=YES\n[END]\n"
     b"[SHORTTEXT]\nThe $TYPE file of $SIZE bytes waits for you at $NODE.\n[END]\n"
     b"[SENDTEXT]\nFile for you: $FILENAME\nHello $USERNAME,\n$FILENAME ($FILESIZE bytes) is held at $NODE\nfor $HOLDDAYS days.\n[END]\n")
# The shipped INIs with their directories pointed into the run directory and comments naming
# absolute paths left out.
renames = [(b"DATABASEPATH=database", b"DATABASEPATH=db"), (b"EXTRACTBADPATH=files/bad", b"EXTRACTBADPATH=bad"),
           (b"EXTRACTPATH=files", b"EXTRACTPATH=out"), (b"=logs", b"=log"), (b"DATABASEPATH=\n", b"DATABASEPATH=db\n"),
           (b"EXTRACTPATH=\n", b"EXTRACTPATH=out\n"), (b"EXTRACTBADPATH=\n", b"EXTRACTBADPATH=bad\n")]
for name in ("example/QORVSIFT.INI", "src/installer/QORVSIFT.INI"):
    path = os.path.join(root, name)
    if os.path.exists(path):
        text = open(path, "rb").read()
        for old, new in renames:
            text = text.replace(old, new)
        lines = [l for l in text.split(b"\n") if not (l.startswith(b";") and b"/" in l)]
        save("ini_reader", name.split("/")[0] + "-ini", b"\n".join(lines))

# database: two-byte index length + QORVSIFT.IDX + QORVSIFT.DAT, made by the program (-X keeps the parts).
def database(name, mails):
    run = os.path.abspath("dbrun")
    shutil.rmtree(run, ignore_errors=True)
    for d in ("db", "out", "bad", "log", "mail"):
        os.makedirs(os.path.join(run, d))
    open(os.path.join(run, "QORVSIFT.INI"), "w").write(
        "[GENERAL]\nDATABASEPATH=%s/db\nEXTRACTPATH=%s/out\nEXTRACTBADPATH=%s/bad\nLOGPATH=%s/log\n[END]\n" % ((run,) * 4))
    for i, m in enumerate(mails):
        p = os.path.join(run, "mail", "m%d.txt" % i)
        open(p, "wb").write(m)
        env = dict(os.environ, QORVSIFT_INI=os.path.join(run, "QORVSIFT.INI"))
        subprocess.run([qorvsift, "-X", p], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=False)
    idx = open(os.path.join(run, "db", "QORVSIFT.IDX"), "rb").read()
    dat = open(os.path.join(run, "db", "QORVSIFT.DAT"), "rb").read()
    assert len(idx) < 65536
    save("database", name, struct.pack("<H", len(idx)) + idx + dat)
database("one-part", [b"Subject: tiny.bin\n" + bodies["uuenview-u"]])
database("split-parts", [b"Subject: split.bin [1/2]\n" + bodies.get("uuenview-split1", b""),
                         b"Subject: split.bin [2/2]\n" + bodies.get("uuenview-split2", b"")])
database("mixed", [b"Subject: small.bin\n" + bodies["uuencode"] + b"Subject: x\n" + bodies["uuenview-x"] +
                   b"Subject: hqx\n" + bodies["binhex"]])

# netmail_forward: choice byte (bit 0 BINKLEY, bit 1 stored message, bit 2 MINSIZE 0, bit 3 ATTACHMESSAGE,
# bit 4 ATTACHPATH, bit 5 shorten) + netmail for a node the filter forwards.
save("netmail_forward", "packet-binkley", b"\x01" + crashwrite("small.bin", cr(bodies["uuencode"]), toaddr="2:240/1234.5",
                                                                 toname="Joe User"))
save("netmail_forward", "packet-attach", b"\x2c" + crashwrite("two.zip", cr(bodies["mpack"]), toaddr="1:10/20",
                                                                toname="Joe User"))
save("netmail_forward", "stored-binkley", b"\x07" + stored(b"tiny.bin", cr(bodies["uuenview-u"]), point=5))
save("netmail_forward", "stored-attach", b"\x3e" + stored(b"x", cr(bodies["uuenview-x"]), zone=21, net=1, node=100, point=7))
PY
du -sh "$root/fuzz/seeds"
