#!/usr/bin/env bash
# Mailbox benchmark (not run by the tests): decoding speed of qorvsift against
# uudeview on the same generated mailbox, in one call.
#
#   bench/mailbox_bench.sh [size in MB, default 100] [seed, default 1994]
#
# Two mailboxes of about the same size are generated with a fixed seed:
#   coded/  text mail carrying UUENCODE, XXENCODE and BASE64 files of 1 KB to
#           5 MB; about a third of them are multi-part postings whose parts lie
#           out of order across several mailbox files;
#   prose/  text mail without any coded data.
# Each is decoded by `qorvsift` (Release build, empty database, mail not
# changed) and by `uudeview -i`, each under /usr/bin/time -v. Reported: input
# MB per CPU second (user + system), the ratio of the two, peak RSS, parts
# and files, and how many of the files qorvsift wrote are byte for byte the
# originals (the generator keeps their SHA-256 in a manifest; each missing or
# different file is named). Needs python3, uudeview and GNU time
# (scripts/setup-deps.sh --bench). BENCH_DIR=dir BENCH_KEEP=1 keep the work files;
# BENCH_BINARY=path times that qorvsift instead of building the Release one.
#
# BENCH_SCREEN=1 measures the progress screen instead: the coded mailbox is
# decoded BENCH_ROUNDS times (default 3) in turn with standard output on a
# pipe (the screen stays in memory) and on a terminal (an 80 x 25 tmux
# session that draws every refresh), and the median CPU seconds of each are
# compared. Needs tmux.
set -euo pipefail
size_mb=${1:-100}
seed=${2:-1994}
root="$(cd "$(dirname "$0")/.." && pwd)"
work=${BENCH_DIR:-$(mktemp -d /tmp/qorvsift-bench-XXXXXX)}
trap '[[ -z "${BENCH_KEEP:-}" ]] && rm -rf "$work"' EXIT

for tool in python3 uudeview /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps.sh --bench)" >&2; exit 1; }
done

bin="${BENCH_BINARY:-$root/build-bench/qorvsift}"
if [[ -z "${BENCH_BINARY:-}" ]]; then
  echo "building qorvsift (Release) ..."
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DQORVSIFT_TESTS=OFF >/dev/null
  cmake --build "$root/build-bench" -j2 --target qorvsift >/dev/null 2>&1
fi

echo "generating $size_mb MB mailboxes (seed $seed) in $work ..."
python3 - "$work" "$size_mb" "$seed" <<'PY'
import base64, binascii, hashlib, os, random, sys
work, size_mb, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
target = size_mb * 1024 * 1024
UU = bytes(range(0x20, 0x60)).replace(b" ", b"`")
XX = b"+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
uu_to_xx = bytes.maketrans(bytes([0x60]) + bytes(range(0x21, 0x60)), XX)

def uu_lines(data, xx=False):
    out = []
    for i in range(0, len(data), 45):
        line = binascii.b2a_uu(data[i:i + 45], backtick=True).rstrip(b"\n")
        out.append(line.translate(uu_to_xx) if xx else line)
    out.append(b"+" if xx else b"`")
    return out

def b64_lines(data):
    s = base64.b64encode(data)
    return [s[i:i + 76] for i in range(0, len(s), 76)]

WORDS = ("the of and to in is was that for on with as by at from this have not are "
         "point node echo mail packet file archive message reply thanks regards sysop "
         "modem zone net area tosser binkley crosspoint decode upload download").split()

def prose(nbytes):
    out, n = [], 0
    while n < nbytes:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 12))).capitalize() + "."
        out.append(line.encode())
        n += len(line) + 1
    return out

def message(subject, body_lines):
    head = [b"From: bench@example.org", b"Subject: " + subject.encode(), b""]
    return b"\n".join(head + prose(rng.randint(100, 600)) + [b""] + body_lines + [b""] + prose(80)) + b"\n"

# The coded mailbox: messages (single parts, and parts of multi-part postings).
messages, total, n, manifest = [], 0, 0, []
while total < target:
    size = int(2 ** rng.uniform(10, 22.25))  # 1 KB .. 5 MB
    data = rng.randbytes(size)
    name = "file%04d.bin" % n
    manifest.append("%s %d %s" % (name, size, hashlib.sha256(data).hexdigest()))
    kind = rng.choice(("uu", "xx", "b64"))
    if kind == "b64":
        lines = b64_lines(data)
        head = [b"Content-Type: application/octet-stream; name=\"" + name.encode() + b"\"",
                b"Content-Transfer-Encoding: base64", b""]
    else:
        lines = uu_lines(data, kind == "xx")
        head = [b"begin 644 " + name.encode()]
    multi = size > 64 * 1024 and rng.random() < 0.4
    if not multi:
        body = head + lines + ([b"end"] if kind != "b64" else [])
        messages.append(message(name, body))
    else:
        nparts = rng.randint(2, 6)
        per = (len(lines) + nparts - 1) // nparts
        for p in range(nparts):
            chunk = lines[p * per:(p + 1) * per]
            if p == 0:
                chunk = head + chunk
            if p == nparts - 1 and kind != "b64":
                chunk = chunk + [b"end"]
            messages.append(message("%s [%d/%d]" % (name, p + 1, nparts), chunk))
    total += sum(len(l) + 1 for l in lines)
    n += 1
rng.shuffle(messages)  # parts of one posting end up out of order in several files
os.makedirs(f"{work}/coded", exist_ok=True)
nfiles = max(4, size_mb // 8)
for i in range(nfiles):
    with open(f"{work}/coded/box{i:03d}.txt", "wb") as f:
        f.writelines(messages[i::nfiles])
with open(f"{work}/manifest", "w") as f:
    f.write("\n".join(manifest) + "\n")
coded_size = sum(os.path.getsize(f"{work}/coded/{f}") for f in os.listdir(f"{work}/coded"))

os.makedirs(f"{work}/prose", exist_ok=True)
per_file = coded_size // nfiles
for i in range(nfiles):
    with open(f"{work}/prose/box{i:03d}.txt", "wb") as f:
        written = 0
        while written < per_file:
            m = message("talk %d" % rng.randint(1, 99999), prose(rng.randint(2000, 20000)))
            f.write(m)
            written += len(m)
print(f"  {n} coded files, {len(messages)} messages in {nfiles} mailbox files")
PY

# $1 label, $2 mailbox dir; sets cpu, rss, mb, out
run_timed() {
  local log="$work/time.$1"
  shift
  /usr/bin/time -v -o "$log" "$@" >"$work/stdout.last" 2>&1 || true
  local user sys
  user=$(awk -F': ' '/User time/ {print $2}' "$log")
  sys=$(awk -F': ' '/System time/ {print $2}' "$log")
  cpu=$(python3 -c "print(max($user + $sys, 0.01))")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
}

# Compares the files written into $1 with the originals of the manifest:
# prints how many are byte-exact and names each one missing or different.
check_files() {
  python3 - "$work/manifest" "$1" <<'PY'
import hashlib, os, sys
manifest, out = sys.argv[1], sys.argv[2]
right, bad = 0, []
for line in open(manifest):
    name, size, digest = line.split()
    path = os.path.join(out, name)
    if not os.path.isfile(path):
        bad.append(f"missing   {name} ({size} bytes)")
        continue
    with open(path, "rb") as f:
        got = f.read()
    if hashlib.sha256(got).hexdigest() != digest:
        bad.append(f"different {name} ({len(got)} of {size} bytes)")
    else:
        right += 1
total = right + len(bad)
extra = sorted(set(os.listdir(out)) - {l.split()[0] for l in open(manifest)})
print(f"files byte-exact: {right} of {total}" + (f", {len(extra)} other files" if extra else ""))
for b in bad[:20]:
    print("  " + b)
for e in extra[:10]:
    print("  other     " + e)
PY
}

report() {  # $1 name, $2 mailbox dir
  local box="$work/$2" mb
  mb=$(du -sb "$box" | awk '{print $1 / 1048576}')

  local q="$work/q-$2"
  rm -rf "$q"; mkdir -p "$q/db" "$q/out" "$q/bad" "$q/log"
  cp "$bin" "$q/qorvsift"
  printf '[GENERAL]\nDATABASEPATH=%s/db\nEXTRACTPATH=%s/out\nEXTRACTBADPATH=%s/bad\nLOGPATH=%s/log\nLOGLEVEL=ALL\nAUTOFILEEXTENSION=NO\nDUPEHANDLING=RENAME\n[END]\n' \
    "$q" "$q" "$q" "$q" > "$q/QORVSIFT.INI"
  run_timed "q-$2" "$q/qorvsift" "$box/*.txt"
  local q_cpu=$cpu q_rss=$rss
  local q_stats; q_stats=$(grep -E 'messages/processed|complete files|data volume' "$work/stdout.last" || true)
  local q_files; q_files=$(find "$q/out" -type f | wc -l)
  local q_check=""
  if [[ "$2" == coded ]]; then q_check=$(check_files "$q/out"); fi
  if ! grep -q 'processed files' "$work/stdout.last"; then
    echo "qorvsift did not run as expected:" >&2; cat "$work/stdout.last" >&2
  fi

  local u="$work/u-$2"
  rm -rf "$u"; mkdir -p "$u"
  run_timed "u-$2" uudeview -i -q -p "$u" "$box"/*.txt
  local u_cpu=$cpu u_rss=$rss
  local u_files; u_files=$(find "$u" -type f | wc -l)

  python3 - "$1" "$mb" "$q_cpu" "$q_rss" "$q_files" "$u_cpu" "$u_rss" "$u_files" <<'PY'
import sys
name, mb, qc, qr, qf, uc, ur, uf = sys.argv[1:]
mb, qc, uc = float(mb), float(qc), float(uc)
print(f"\n== {name}: {mb:.1f} MB of mail")
print(f"  qorvsift : {qc:7.2f} CPU s  {mb / qc:8.1f} MB/s per CPU second  peak RSS {int(qr) // 1024:6d} MB  files {qf}")
print(f"  uudeview : {uc:7.2f} CPU s  {mb / uc:8.1f} MB/s per CPU second  peak RSS {int(ur) // 1024:6d} MB  files {uf}")
print(f"  ratio    : qorvsift is {uc / qc:.1f}x the speed of uudeview")
PY
  if [[ -n "$q_check" ]]; then echo "$q_check" | sed 's/^/  /'; fi
  if [[ -n "$q_stats" ]]; then echo "  qorvsift statistics:"; echo "$q_stats" | sed 's/^/    /'; fi
}

# $1 "pipe" or "terminal": one decoding run of the coded mailbox into a fresh
# database; prints the CPU seconds (user + system) of qorvsift itself.
screen_run() {
  local q="$work/s-$1"
  rm -rf "$q"; mkdir -p "$q/db" "$q/out" "$q/bad" "$q/log"
  cp "$bin" "$q/qorvsift"
  printf '[GENERAL]\nDATABASEPATH=%s/db\nEXTRACTPATH=%s/out\nEXTRACTBADPATH=%s/bad\nLOGPATH=%s/log\nLOGLEVEL=ALL\nAUTOFILEEXTENSION=NO\nDUPEHANDLING=RENAME\n[END]\n' \
    "$q" "$q" "$q" "$q" > "$q/QORVSIFT.INI"
  # CPU time of the child in microseconds (GNU time rounds to 10 ms).
  cat > "$work/timed.py" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[2:])
r = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%.6f\n" % (r.ru_utime + r.ru_stime))
PY
  local run="python3 '$work/timed.py' '$q/time' '$q/qorvsift' '$work/coded/*.txt'"
  if [[ "$1" == pipe ]]; then
    bash -c "$run" </dev/null 2>&1 | cat >/dev/null
  else
    local sock="qorvsift-bench-$$"
    tmux -L "$sock" -f /dev/null new-session -d -s b -x 80 -y 25 \
      "TERM=xterm LANG=C.UTF-8 $run; touch '$q/done'; sleep 5"
    while [[ ! -e "$q/done" ]]; do sleep 0.2; done
    tmux -L "$sock" kill-server 2>/dev/null || true
  fi
  cat "$q/time"
}

if [[ -n "${BENCH_SCREEN:-}" ]]; then
  command -v tmux >/dev/null || { echo "missing: tmux" >&2; exit 1; }
  rounds=${BENCH_ROUNDS:-3}
  pipe_times=() term_times=()
  for ((r = 1; r <= rounds; r++)); do
    pipe_times+=("$(screen_run pipe)")
    term_times+=("$(screen_run terminal)")
  done
  python3 - "$(du -sb "$work/coded" | awk '{print $1 / 1048576}')" "${pipe_times[*]}" "${term_times[*]}" <<'PY'
import statistics, sys
mb, pipe, term = float(sys.argv[1]), [float(x) for x in sys.argv[2].split()], [float(x) for x in sys.argv[3].split()]
p, t = statistics.median(pipe), statistics.median(term)
print(f"\n== progress screen: {mb:.1f} MB of coded mail, median of {len(pipe)} runs each")
print(f"  no terminal (pipe): {p:7.3f} CPU s   runs: " + " ".join(f"{x:.3f}" for x in pipe))
print(f"  terminal (tmux)   : {t:7.3f} CPU s   runs: " + " ".join(f"{x:.3f}" for x in term))
print(f"  terminal costs {100 * (t - p) / p:+.1f}% against no terminal")
PY
  exit 0
fi

report "coded mailbox" coded
report "prose-only mailbox" prose
