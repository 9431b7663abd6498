#!/usr/bin/env bash
# Runs the main job from an installed tree: demo database, access key and settings in WORK,
# ntr-appserver on a free loopback port, ntr-host --batch writing the demo patient's sheet to
# WORK/ficha.pdf, then a SIGTERM that must stop the server cleanly.
# Usage: installedbatch.sh ROOT WORK   (the programs in ROOT/usr/bin)
set -euo pipefail
root=$1
work=$2
bin=$root/usr/bin
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME/ntr"

fail() {
    echo "FALHOU: $*" >&2
    exit 1
}

"$bin/ntr-appserver" --init-db "$work/demo.db" --demo >/dev/null
(umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/chave")
"$bin/ntr-appserver" --db-name "$work/demo.db" --key-file "$work/chave" --port 0 --threads 2 \
    --log "$work/servidor.log" --audit "$work/auditoria.log" >"$work/servidor.out" 2>&1 &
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
nome=$work/demo.db
INI

status=0
"$bin/ntr-host" --batch --filial 0001 --paciente 000000000001 --de 01/01/2024 --ate 31/12/2026 \
    --layout NTR600 --salvar-como "$work/ficha.pdf" >"$work/lote.out" 2>&1 || status=$?
kill -TERM "$server"
server_status=0
wait "$server" || server_status=$?

[[ $status -eq 0 ]] || fail "ntr-host --batch saiu com $status: $(cat "$work/lote.out")"
pdftotext "$work/ficha.pdf" "$work/ficha.txt"
grep -q "Maria da Conceição Araújo" "$work/ficha.txt" \
    || fail "a ficha não traz a paciente de demonstração"
[[ $server_status -eq 0 ]] || fail "o servidor parado por SIGTERM saiu com $server_status"
grep -q encerrado "$work/servidor.log" || fail "o log não registra o encerramento"
grep -q GetDadosRel "$work/auditoria.log" || fail "a auditoria não registra as leituras"
echo "ok: $work/ficha.pdf"
