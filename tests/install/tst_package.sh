#!/usr/bin/env bash
# Builds the three Debian packages, checks their metadata and contents, unpacks them into a
# temporary root and runs the main job from there with build and source out of reach; lintian
# and systemd-analyze where they are installed.
# Usage: tst_package.sh BUILD SOURCE CPACK
set -euo pipefail
build=$1
source=$2
cpack=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/unreachable.sh"

fail() {
    echo "FALHOU: $*" >&2
    exit 1
}

work=$(mktemp -d -t ntr-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/pacotes" >"$work/cpack.out" 2>&1 \
    || fail "cpack: $(cat "$work/cpack.out")"
server_deb=$(echo "$work"/pacotes/ntr-appserver_*_*.deb)
host_deb=$(echo "$work"/pacotes/ntr-host_*_*.deb)
web_deb=$(echo "$work"/pacotes/ntr-web_*_*.deb)
[[ -f $server_deb && -f $host_deb && -f $web_deb ]] || fail "pacotes ausentes: $(ls "$work/pacotes")"

# field PACKAGE NAME: one control field.
field() { dpkg-deb -f "$1" "$2"; }
[[ $(field "$server_deb" Package) == ntr-appserver ]] || fail "nome do pacote do servidor"
[[ $(field "$host_deb" Package) == ntr-host ]] || fail "nome do pacote da estação"
for deb in "$server_deb" "$host_deb"; do
    depends=$(field "$deb" Depends)
    # Computed from the programs' libraries, plus the Qt SQL driver they load at run time.
    for needed in 'libqt6core6 (>=' 'libc6 (>=' libqt6sql6-sqlite; do
        [[ $depends == *"$needed"* ]] || fail "$(basename "$deb"): Depends sem $needed: $depends"
    done
done
# Widgets, Save As XLSX, the digital signature and its check.
for needed in 'libqt6widgets6 (>=' 'libxlsxwriter4 (>=' 'libnss3 (>=' 'libpoppler-qt6-3 (>='; do
    [[ $(field "$host_deb" Depends) == *"$needed"* ]] || fail "ntr-host: Depends sem $needed"
done
[[ $(field "$server_deb" Depends) != *libqt6widgets6* ]] || fail "o servidor depende de Widgets"
[[ $(field "$web_deb" Package) == ntr-web ]] || fail "nome do pacote web"
# The same ntr-host renders its reports; the passwords are hashed with libsodium.
version=$(field "$host_deb" Version)
for needed in "ntr-host (= $version)" 'libsodium23 (>=' 'libmicrohttpd12 (>=' adduser; do
    [[ $(field "$web_deb" Depends) == *"$needed"* ]] || fail "ntr-web: Depends sem $needed"
done
for deb_ini in "$server_deb:/etc/ntr/ntr-appserver.ini" "$web_deb:/etc/ntr/ntr-web.ini"; do
    dpkg-deb -I "${deb_ini%%:*}" conffiles | grep -qx "${deb_ini#*:}" \
        || fail "${deb_ini#*:} não é conffile"
    for script in postinst prerm postrm; do
        dpkg-deb -I "${deb_ini%%:*}" "$script" >/dev/null || fail "$(basename "${deb_ini%%:*}") sem $script"
    done
done

# contents DEB: the paths it installs, without the leading "." and folders.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\.||'; }
contents "$server_deb" >"$work/servidor.lista"
contents "$host_deb" >"$work/estacao.lista"
contents "$web_deb" >"$work/web.lista"
for path in /usr/bin/ntr-appserver /etc/ntr/ntr-appserver.ini \
    /lib/systemd/system/ntr-appserver.service /usr/share/ntr-appserver/schema.sql \
    /usr/share/man/man1/ntr-appserver.1.gz /usr/share/doc/ntr-appserver/copyright \
    /etc/logrotate.d/ntr-appserver /usr/share/ntr-appserver/exemplo-importacao/PACIENTE.csv; do
    grep -qx "$path" "$work/servidor.lista" || fail "ntr-appserver sem $path"
done
dpkg-deb -I "$server_deb" conffiles | grep -qx /etc/logrotate.d/ntr-appserver \
    || fail "/etc/logrotate.d/ntr-appserver não é conffile"
# The rotation reopens the files by SIGHUP and keeps them readable by group adm.
dpkg-deb --fsys-tarfile "$server_deb" | tar -xO ./etc/logrotate.d/ntr-appserver >"$work/logrotate"
grep -q 'create 0640 ntr adm' "$work/logrotate" || fail "logrotate: os arquivos novos não são de adm"
grep -q 'HUP' "$work/logrotate" || fail "logrotate: o servidor não reabre os arquivos"
if command -v logrotate >/dev/null; then
    logrotate --debug "$work/logrotate" >"$work/logrotate.out" 2>&1 \
        || fail "logrotate recusa o arquivo: $(cat "$work/logrotate.out")"
fi
for pattern in /usr/bin/ntr-host '/usr/lib/.*/ntr/libntr60000\.so' \
    '/usr/lib/.*/ntr/libntrplatform\.so\.1' '/usr/lib/.*/ntr/libntrclient\.so\.1' \
    /usr/share/ntr60000/reports/NTR600.json \
    /usr/share/applications/ntr-host.desktop /usr/share/icons/hicolor/scalable/apps/ntr-host.svg; do
    grep -qx "$pattern" "$work/estacao.lista" || fail "ntr-host sem $pattern"
done
for path in /usr/bin/ntr-web /etc/ntr/ntr-web.ini /lib/systemd/system/ntr-web.service \
    /usr/share/man/man1/ntr-web.1.gz /usr/share/doc/ntr-web/copyright; do
    grep -qx "$path" "$work/web.lista" || fail "ntr-web sem $path"
done
if [[ -f $source/web/static/index.html ]]; then
    grep -qx /usr/share/ntr-web/static/index.html "$work/web.lista" || fail "ntr-web sem a página"
fi
! grep -q '/libntr' "$work/web.lista" || fail "ntr-web leva uma cópia das bibliotecas do ntr-host"
! grep -q '\.h$\|\.a$\|/libntr[^/]*\.so$' <(grep -v libntr60000 "$work/estacao.lista") \
    || fail "ntr-host leva arquivos de desenvolvimento"

dpkg -x "$server_deb" "$work/root"
dpkg -x "$host_deb" "$work/root"
dpkg -x "$web_deb" "$work/root"
no_build_paths "$work/root" "$build" "$source"
cp "$here/installedbatch.sh" "$work/"
run_without "$build" "$source" -- bash "$work/installedbatch.sh" "$work/root" "$work" \
    "$work/root/etc/ntr/ntr-appserver.ini"
cp "$here/installedweb.sh" "$work/"
run_without "$build" "$source" -- bash "$work/installedweb.sh" "$work/root" "$work"

if command -v lintian >/dev/null; then
    lintian --fail-on warning "$server_deb" "$host_deb" "$web_deb" >"$work/lintian.out" 2>&1 \
        || fail "lintian: $(grep -v 'running with root' "$work/lintian.out")"
fi
if command -v systemd-analyze >/dev/null; then
    # The unit as installed, its program taken from the unpacked tree.
    mkdir "$work/unidade"
    for unit in ntr-appserver ntr-web; do
        sed "s|/usr/bin/$unit|$work/root/usr/bin/$unit|" \
            "$work/root/lib/systemd/system/$unit.service" >"$work/unidade/$unit.service"
        systemd-analyze verify --man=no "$work/unidade/$unit.service" \
            || fail "systemd-analyze verify $unit"
    done
fi
echo ok
