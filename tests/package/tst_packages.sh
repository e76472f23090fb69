#!/usr/bin/env bash
# The Debian packages, built from this build tree and extracted into a temporary root (nothing
# is installed on this machine): their files and modes, the conffiles, the declared
# dependencies and maintainer scripts, the systemd unit (systemd-analyze verify), and the
# packaged server and planning-call run from that root against a fresh database.
#   tst_packages.sh BUILD_DIR CPACK
set -euo pipefail
build=$1 cpack=$2
command -v dpkg-deb >/dev/null || { echo "skipped: dpkg-deb is not installed"; exit 77; }

work=$(mktemp -d /tmp/planning-packages.XXXXXX)
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill -KILL "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
root=$work/root
mkdir -p "$root"
for name in planning-common planning-server planning-host; do
  deb=$(ls "$work/out/${name}_"*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || fail "no package $name"
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -e "$deb" "$work/control-$name"
done
version=$(dpkg-deb -f "$work/out/planning-server_"*.deb Version)

# --- files and modes ------------------------------------------------------------------
mode() { stat -c '%a' "$root/$1" 2>/dev/null || echo missing; }
expect_mode() { [ "$(mode "$1")" = "$2" ] || fail "$1: mode $(mode "$1"), expected $2"; }
while read -r path wanted; do
  expect_mode "$path" "$wanted"
done <<'MODES'
etc/planning/server.ini 640
var/lib/planning 700
etc/logrotate.d/planning-server 644
lib/systemd/system/planning-server.service 644
usr/bin/planning-server 755
usr/bin/planning-call 755
usr/bin/planning-host 755
usr/lib/planning/framework/libhost_core.so 644
usr/lib/planning/framework/libhost.so 644
usr/lib/planning/modules/libPKG_PLA07600.so 644
usr/lib/planning/modules/libPKG_PLA00113.so 644
usr/share/planning/reports/PLA07601.QR2 644
usr/share/applications/planning-host.desktop 644
usr/share/icons/hicolor/scalable/apps/planning-host.svg 644
usr/share/man/man1/planning-server.1.gz 644
usr/share/doc/planning-server/copyright 644
MODES

# every file in /etc is a conffile, and every conffile is in the package
conffiles=$work/control-planning-server/conffiles
[ -f "$conffiles" ] || fail "planning-server has no conffiles"
grep -qx /etc/planning/server.ini "$conffiles" || fail "server.ini is not a conffile"
while read -r f; do [ -f "$root$f" ] || fail "conffile $f is not in the package"; done <"$conffiles"
for f in $(cd "$root" && find etc -type f); do
  grep -qx "/$f" "$conffiles" || fail "/$f is not marked as a conffile"
done

# --- dependencies and maintainer scripts -------------------------------------------------
depends=$(dpkg-deb -f "$work/out/planning-server_"*.deb Depends)
for d in "planning-common (= $version)" adduser libqt6core6 libsqlite3-0 libpq5 libsodium23 libqt6sql6-sqlite libqt6sql6-psql; do
  case ", $depends," in *", $d"[\ ,]*) ;; *) fail "planning-server does not depend on $d: $depends" ;; esac
done
host_depends=$(dpkg-deb -f "$work/out/planning-host_"*.deb Depends)
for d in "planning-common (= $version)" libqt6widgets6; do
  case ", $host_depends," in *", $d"[\ ,]*) ;; *) fail "planning-host does not depend on $d: $host_depends" ;; esac
done
for s in postinst prerm postrm; do
  f=$work/control-planning-server/$s
  [ -x "$f" ] || fail "planning-server has no executable $s"
  sh -n "$f" || fail "$s: syntax error"
done
grep -q 'adduser --system --group --home /var/lib/planning' "$work/control-planning-server/postinst" \
  || fail "postinst does not create the planning system user"
for name in planning-common planning-host; do
  [ ! -e "$work/control-$name/postinst" ] || fail "$name has a postinst it does not need"
done

# the programs load the project's libraries from the package, never from the build tree
for f in usr/bin/planning-call usr/bin/planning-host usr/lib/planning/modules/libPKG_PLA07600.so; do
  ldd "$root/$f" >"$work/ldd" || fail "ldd $f"
  ! grep -q 'not found' "$work/ldd" || { cat "$work/ldd"; fail "$f: a library is not found"; }
  ! grep -q "$build" "$work/ldd" || { cat "$work/ldd"; fail "$f: loads a library of the build tree"; }
done
QT_QPA_PLATFORM=offscreen "$root/usr/bin/planning-host" --help >/dev/null || fail "planning-host --help"

# --- the systemd unit --------------------------------------------------------------------
if command -v systemd-analyze >/dev/null; then
  # the unit as installed, its programs and manual page taken from the extracted root
  mkdir -p "$work/unit"
  sed "s|/usr/bin/|$root/usr/bin/|g" "$root/lib/systemd/system/planning-server.service" >"$work/unit/planning-server.service"
  MANPATH=$root/usr/share/man systemd-analyze verify "$work/unit/planning-server.service" >"$work/verify.log" 2>&1 \
    || { cat "$work/verify.log"; fail "systemd-analyze verify failed"; }
  # it says what it ignores without failing
  [ ! -s "$work/verify.log" ] || { cat "$work/verify.log"; fail "systemd-analyze verify complained"; }
  echo "systemd-analyze verify: clean"
else
  echo "systemd-analyze verify: skipped, systemd-analyze is not installed"
fi
unit=$root/lib/systemd/system/planning-server.service
for line in Type=notify User=planning ProtectSystem=strict ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes \
  ReadWritePaths=/var/lib/planning Restart=on-failure WatchdogSec=30s; do
  grep -qx "$line" "$unit" || fail "the unit lacks $line"
done

# --- the packaged programs, run from the root ------------------------------------------------
# the packages' version is the programs' own (a build that has --version)
if built=$("$root/usr/bin/planning-server" --version 2>/dev/null); then
  [ "${built##* }" = "$version" ] || fail "planning-server --version says \"$built\", the packages $version"
fi
db=$work/data/planning.sqlite
mkdir -p "$work/data"
"$root/usr/bin/planning-server" init --config "$root/etc/planning/server.ini" --database "$db" --demo >"$work/init.log" 2>&1 \
  || { cat "$work/init.log"; fail "init from the package"; }
PLANNING_LOG_FORMAT=json "$root/usr/bin/planning-server" serve --config "$root/etc/planning/server.ini" \
  --database "$db" --listen 127.0.0.1:0 --port-file "$work/port" >/dev/null 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 300); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; fail "the packaged server did not start"; }
  sleep 0.1
done
[ -s "$work/port" ] || { cat "$work/server.log"; fail "the packaged server wrote no port"; }
grep -q "4 report definitions installed in $root/usr/share/planning/reports" "$work/server.log" \
  || { cat "$work/server.log"; fail "the server did not read the packaged report definitions"; }
password=$(awk '$1 == "MATRIZ" {print $2}' "$db.passwords")
PLANNING_PASSWORD=$password "$root/usr/bin/planning-call" --port "$(cat "$work/port")" --operator MATRIZ --json \
  PLA07600.rdmAprovCardFili getFilial '"T"' '""' '"MATRIZ"' >"$work/call.out" 2>&1 \
  || { cat "$work/call.out" "$work/server.log"; fail "planning-call from the package"; }
kill -TERM "$server_pid"
wait "$server_pid" || fail "the packaged server did not stop cleanly"
server_pid=""
grep -q '"event":"call".*"method":"getFilial".*"outcome":"ok"' "$work/server.log" \
  || { cat "$work/server.log"; fail "no getFilial call in the server's log"; }
echo "packages $version: built, extracted and run"
