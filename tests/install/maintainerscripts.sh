#!/usr/bin/env bash
# The packages' remove and purge scripts against a pretend system: the account commands they call are
# stand-ins over a users-and-groups file of the test's own, and every command that would touch
# the machine (rm, rmdir, systemctl, deb-systemd-helper) only does nothing. Whichever package is
# purged last, the group ntr goes with it; while ntr-web is installed, it stays.
# Usage: maintainerscripts.sh SOURCE
set -euo pipefail
source=$1

fail() {
    echo "FALHOU: $*" >&2
    exit 1
}

work=$(mktemp -d -t ntr-scripts.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for harmless in rm rmdir systemctl deb-systemd-helper; do
    printf '#!/bin/sh\nexit 0\n' >"$work/bin/$harmless"
done
# Accounts: "passwd USER" and "group NAME MEMBER,MEMBER" lines in $ACCOUNTS.
cat >"$work/bin/getent" <<'SH'
#!/bin/sh
line=$(grep "^$1 $2\( \|$\)" "$ACCOUNTS") || exit 2
if [ "$1" = group ]; then
    echo "$2:x:999:$(echo "$line" | cut -d' ' -f3)"
else
    echo "$2:x:999:999::/var/lib/$2:/usr/sbin/nologin"
fi
SH
cat >"$work/bin/deluser" <<'SH'
#!/bin/sh
[ "$1" = --system ] && shift
grep -v "^passwd $1\$" "$ACCOUNTS" | sed "/^group /s/\([ ,]\)$1\(,\|\$\)/\1/; s/,\$//" >"$ACCOUNTS.new"
mv "$ACCOUNTS.new" "$ACCOUNTS"
SH
cat >"$work/bin/delgroup" <<'SH'
#!/bin/sh
while [ "${1#--}" != "$1" ]; do shift; done
grep -q "^group $1 [^ ]" "$ACCOUNTS" && exit 1
grep -v "^group $1\( \|\$\)" "$ACCOUNTS" >"$ACCOUNTS.new"
mv "$ACCOUNTS.new" "$ACCOUNTS"
SH
chmod +x "$work"/bin/*
for tool in sh cut grep sed mv cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done

server=$source/packaging/debian/postrm
web=$source/packaging/debian/ntr-web/postrm
purge() { ACCOUNTS=$work/accounts PATH=$work/bin sh "$1" purge; }
has_group() { grep -q "^group ntr\( \|$\)" "$work/accounts"; }
installed() {
    printf 'passwd ntr\ngroup ntr ntr-web\npasswd ntr-web\ngroup ntr-web \n' >"$work/accounts"
}

installed
purge "$server"
has_group || fail "o grupo ntr saiu com o ntr-appserver, mas o ntr-web, membro dele, ficou"
purge "$web"
! has_group || fail "o grupo ntr ficou depois de purgados o ntr-appserver e o ntr-web"

installed
purge "$web"
has_group || fail "o grupo ntr saiu com o ntr-web, mas o ntr-appserver ficou"
purge "$server"
! has_group || fail "o grupo ntr ficou depois de purgados o ntr-web e o ntr-appserver"
grep -q "^passwd" "$work/accounts" && fail "um usuário ficou: $(cat "$work/accounts")"
# Commands that stop processes only note how they were called.
for stopper in start-stop-daemon deb-systemd-invoke; do
    printf '#!/bin/sh\necho "${0##*/} $*" >>"$CALLS"\n' >"$work/bin/$stopper"
    chmod +x "$work/bin/$stopper"
done
for package in ntr-appserver ntr-web; do
    script=$source/packaging/debian/prerm
    [[ $package == ntr-web ]] && script=$source/packaging/debian/ntr-web/prerm
    : >"$work/calls"
    CALLS=$work/calls PATH=$work/bin sh "$script" remove
    if [[ -d /run/systemd/system ]]; then
        grep -q "^deb-systemd-invoke stop $package.service" "$work/calls" \
            || fail "$package: remover não para o serviço: $(cat "$work/calls")"
    else
        grep -q "^start-stop-daemon --stop .*--exec /usr/bin/$package$" "$work/calls" \
            || fail "$package: remover sem systemd não para o processo: $(cat "$work/calls")"
    fi
done
echo ok
