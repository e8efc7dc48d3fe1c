#!/usr/bin/env bash
# The Debian package as a user gets it: builds it (in its own build directory),
# installs it with dpkg -i, runs the installed program from another directory
# (-T, --version and a decoding run with the installed configuration), removes
# it with dpkg -r and purges it, and checks that nothing of it is left.
# Needs root; without root, or on a machine where qorvsift is installed
# already, it says why and skips (exit code 77).
# Usage: package_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || skip "installing a package needs root (dpkg -i); run the tests as root"
command -v dpkg >/dev/null && command -v cpack >/dev/null || skip "dpkg or cpack missing"
if dpkg-query -W -f='${Status}' qorvsift 2>/dev/null | grep -q installed; then
  skip "qorvsift is installed on this machine; the test leaves that installation alone"
fi
for path in /etc/qorvsift /var/lib/qorvsift /var/log/qorvsift /var/spool/qorvsift /usr/bin/qorvsift; do
  [[ ! -e $path ]] || skip "$path exists; the test leaves it alone"
done

# The build directory stays between runs (an incremental build); the rest goes.
rm -rf "$work/run"
mkdir -p "$work/run"
installed=0
cleanup() {
  # None of these paths was there before the test (checked above).
  if ((installed)); then
    dpkg -P qorvsift >/dev/null 2>&1 || true
    rm -rf /etc/qorvsift /var/lib/qorvsift /var/log/qorvsift /var/spool/qorvsift
  fi
}
trap cleanup EXIT

echo "--- building the package"
deb=$("$source_dir/scripts/make-deb.sh" "$work/build" | tail -n 1)
[[ -f $deb ]] || fail "no package built"
echo "$deb"
dpkg-deb -c "$deb" | awk '{print $1, $6}'

echo "--- dpkg -i"
# Tests that run the program without a configuration hold this lock shared;
# while the package (and its /etc/qorvsift/QORVSIFT.INI) is installed, none runs.
exec 9>>/tmp/qorvsift-system-ini.lock
flock -w 600 9 || fail "the tests of other work trees held the configuration lock for 10 minutes"
installed=1
dpkg -i "$deb"
[[ -x /usr/bin/qorvsift ]] || fail "/usr/bin/qorvsift not installed"
dpkg-query -W -f='${Conffiles}\n' qorvsift | grep -q '/etc/qorvsift/QORVSIFT.INI' ||
  fail "/etc/qorvsift/QORVSIFT.INI is not a conffile"
for f in /usr/share/man/man1/qorvsift.1.gz /usr/share/man/man5/qorvsift.ini.5.gz \
         /usr/share/doc/qorvsift/copyright /usr/share/doc/qorvsift/examples/QORVSIFT.INI; do
  [[ -f $f ]] || fail "$f not installed"
done
for d in /var/lib/qorvsift /var/spool/qorvsift/files /var/spool/qorvsift/bad /var/log/qorvsift; do
  [[ -d $d ]] || fail "$d not installed"
done
[[ $(readlink /usr/bin/qorvsift-install) == ../lib/qorvsift/setup/qorvsift-install ]] ||
  fail "/usr/bin/qorvsift-install is not the link to the setup folder"
for f in qorvsift qorvsift-install QORVSIFT.DOC QORVSIFT.INI COPYING; do
  [[ -f /usr/lib/qorvsift/setup/$f ]] || fail "/usr/lib/qorvsift/setup/$f not installed"
done
# Without a keyboard the installer answers no and ends; it must have found its setup files.
out=$(qorvsift-install </dev/null 2>&1) || fail "qorvsift-install ended with $?: $out"
grep -q 'installation files are incomplete' <<<"$out" && fail "qorvsift-install found no setup files"
echo "qorvsift-install: the setup folder is found through the link"

echo "--- the installed program, run from $work/run"
cd "$work/run"
unset QORVSIFT_INI
out=$(qorvsift --version) || fail "--version ended with $?"
grep -q '^QorvSift/2 1.24e' <<<"$out" || fail "--version printed: $out"
out=$(qorvsift -T 2>&1) || fail "qorvsift -T ended with $?: $out"
grep -q '^INI file is okay$' <<<"$out" || fail "qorvsift -T printed: $out"
echo "qorvsift -T: INI file is okay"

head -c 3000 /dev/urandom > hello.bin
{ printf 'Subject: hello.bin\n\n'; uuencode hello.bin hello.bin; } > mail.txt
qorvsift mail.txt </dev/null > run.out 2>&1 || { cat run.out; fail "decoding run ended with $?"; }
cmp hello.bin /var/spool/qorvsift/files/hello.bin || { cat run.out; fail "decoded file differs"; }
[[ -s /var/log/qorvsift/QORVSIFT.LOG ]] || fail "no log in /var/log/qorvsift"
echo "decoding run: /var/spool/qorvsift/files/hello.bin is the original"
rm /var/spool/qorvsift/files/hello.bin
cd /

echo "--- dpkg -r, then dpkg -P"
dpkg -r qorvsift
[[ ! -e /usr/bin/qorvsift ]] || fail "/usr/bin/qorvsift left after dpkg -r"
[[ ! -e /usr/bin/qorvsift-install && ! -L /usr/bin/qorvsift-install ]] || fail "/usr/bin/qorvsift-install left after dpkg -r"
[[ ! -e /usr/lib/qorvsift ]] || fail "/usr/lib/qorvsift left after dpkg -r"
[[ -f /etc/qorvsift/QORVSIFT.INI ]] || fail "dpkg -r removed the conffile"
dpkg -P qorvsift
installed=0
for path in /usr/bin/qorvsift /etc/qorvsift /var/lib/qorvsift /var/log/qorvsift /var/spool/qorvsift \
            /usr/share/doc/qorvsift /usr/share/man/man1/qorvsift.1.gz; do
  [[ ! -e $path ]] || fail "$path left after purging"
done
rm -rf "$work/run"
echo "package installed, run and removed cleanly"
