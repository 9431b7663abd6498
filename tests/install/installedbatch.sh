#!/usr/bin/env bash
# Runs the main job from an installed tree on the packaged server settings, their folders moved
# into WORK: demo database, the operator's own key issued by the server, ntr-appserver on a free
# loopback port, ntr-host --batch writing the demo patient's sheet to WORK/ficha.pdf, then a
# SIGTERM that must stop the server cleanly.
# Usage: installedbatch.sh ROOT WORK SERVER_INI   (the programs in ROOT/usr/bin)
set -euo pipefail
root=$1
work=$2
bin=$root/usr/bin
mkdir -p "$work/etc" "$work/var/lib" "$work/var/log"
config=$work/etc/ntr-appserver.ini
sed "s|/etc/ntr/|$work/etc/|g; s|/var/lib/ntr/|$work/var/lib/|g; s|/var/log/ntr/|$work/var/log/|g" \
    "$3" >"$config"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME/ntr"

fail() {
    echo "FALHOU: $*" >&2
    exit 1
}

"$bin/ntr-appserver" --config "$config" --init-db "$work/var/lib/ntr.db" --demo >/dev/null
"$bin/ntr-appserver" --config "$config" --emitir-chave NUTRI01 "$work/chave" >/dev/null
grep -q '^NUTRI01:[0-9a-f]\{64\}$' "$work/var/lib/chaves" || fail "o hash da chave não foi registrado"
: >"$work/servidor.out" # read below before the background server may have opened it
"$bin/ntr-appserver" --config "$config" --port 0 --threads 2 >>"$work/servidor.out" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^ntr-appserver: ouvindo em 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/servidor.out")
    [[ -n "$port" ]] && break
    kill -0 "$server" 2>/dev/null || fail "o servidor terminou: $(cat "$work/servidor.out")"
    sleep 0.1
done
[[ -n "$port" ]] || fail "o servidor não abriu a porta"

# No layouts folder in the settings: the host finds the installed layouts by itself.
cat >"$XDG_CONFIG_HOME/ntr/ntr-host.ini" <<INI
[contexto]
operador=NUTRI01
filial=0001
[servidor]
host=127.0.0.1
porta=$port
chave=$work/chave
[banco]
driver=QSQLITE
nome=$work/var/lib/ntr.db
INI

status=0
"$bin/ntr-host" --batch --filial 0001 --paciente 000000000001 --de 01/01/2024 --ate 31/12/2026 \
    --layout NTR600 --salvar-como "$work/ficha.pdf" >"$work/lote.out" 2>&1 || status=$?
kill -TERM "$server"
server_status=0
wait "$server" || server_status=$?

[[ $status -eq 0 ]] || fail "ntr-host --batch saiu com $status: $(cat "$work/lote.out")"
qpdf --check "$work/ficha.pdf" >"$work/qpdf.out" 2>&1 \
    || fail "qpdf --check recusa a ficha: $(cat "$work/qpdf.out")"
pdftotext "$work/ficha.pdf" "$work/ficha.txt"
grep -q "Maria da Conceição Araújo" "$work/ficha.txt" \
    || fail "a ficha não traz a paciente de demonstração"
[[ $server_status -eq 0 ]] || fail "o servidor parado por SIGTERM saiu com $server_status"
grep -q encerrado "$work/var/log/ntr-appserver.log" || fail "o log não registra o encerramento"
grep -q 'NUTRI01.*GetDadosRel' "$work/var/log/auditoria.log" \
    || fail "a auditoria não registra as leituras do operador"
echo "ok: $work/ficha.pdf"
