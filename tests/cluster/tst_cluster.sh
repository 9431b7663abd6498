#!/usr/bin/env bash
# scripts/cluster end to end: the sheet through HAProxy over HTTPS read from the replica; two
# workstations on their own addresses, one guessing keys and made to wait, the other served; from the primary
# while the replica's replay is paused behind it, from the replica again once it catches up;
# from the primary once the replica is stopped; then with one of the two servers killed.
set -euo pipefail
source "$(dirname "$0")/clusterfolder.sh"

fail() {
    echo "FALHOU: $*" >&2
    for log in "$NTR_CLUSTER_DIR"/servidor?.log; do
        echo "== $log" >&2
        grep -v '	NUTRI01	' "$log" | tail -n 20 >&2 || true
    done
    exit 1
}

"$cluster" up --servidores 2 --atraso-maximo 1
source "$NTR_CLUSTER_DIR/cluster.env"
read -r -a pids <<< "$SERVER_PIDS"

sheet() { # file
    "$NTR_BIN_DIR/ntr-host" --batch --config "$NTR_CLUSTER_DIR/ntr-host.ini" \
        --filial 0001 --paciente 000000000001 --de 01/01/2024 --ate 31/12/2026 \
        --layout NTR600 --salvar-como "$1" > /dev/null || fail "ntr-host --batch para $1"
    qpdf --check "$1" > /dev/null 2>&1 || fail "qpdf --check recusa $1"
}

# The servers' log lines reach their files some 200 ms after the call (CallLog's flush), so a
# look at the logs is repeated for up to 5 s before it counts as failed.
eventually() { # command...
    for _ in $(seq 1 50); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

sql() { # port statement
    psql -h 127.0.0.1 -p "$1" -U postgres -d ntr -Atc "$2" > /dev/null
}

# Waits past the servers' check interval, so that the next calls see the new state.
let_check() { sleep 2.5; }

# The servers' own sessions on a database node (the psql asking is left out).
sessions() { # port
    psql -h 127.0.0.1 -p "$1" -U postgres -d postgres -Atc \
        "SELECT count(*) FROM pg_stat_activity WHERE datname = 'ntr' AND pid <> pg_backend_pid()"
}

sheet "$work/replica.pdf"
for i in 0 1; do
    eventually grep -q 'leituras na réplica' "$NTR_CLUSTER_DIR/servidor$i.log" \
        || fail "servidor $i não leu da réplica"
    eventually grep -q 'rdmFichEtiq\..*	ok$' "$NTR_CLUSTER_DIR/servidor$i.log" \
        || fail "HAProxy não repartiu as chamadas: servidor $i não atendeu nenhuma"
done
(($(sessions "$REPLICA_PORT") > 0)) || fail "nenhuma sessão dos servidores na réplica"

# Two workstations behind HAProxy, 127.0.0.2 with a wrong key and 127.0.0.3 with NUTRI01's:
# each server keeps the back-off of the workstation's own address, not of HAProxy's.
call() { # source-address key: prints the HTTP status
    curl -s -o /dev/null -w '%{http_code}' --interface "$1" \
        --cacert "$NTR_CLUSTER_DIR/tls/ca.pem" -H "Authorization: Bearer $2" \
        -H 'Content-Type: application/json' \
        --data '{"jsonrpc":"2.0","id":1,"method":"GetPaciente","params":["0001","000000000001"]}' \
        "https://127.0.0.1:$HAPROXY_PORT/rpc/Ntr60000.rdmFichEtiq"
}
wrong=$(printf 'f%.0s' $(seq 1 64))
made_to_wait=false
for _ in $(seq 1 30); do
    status=$(call 127.0.0.2 "$wrong")
    [[ $status == 429 ]] && { made_to_wait=true; break; }
    [[ $status == 401 ]] || fail "chave errada de 127.0.0.2 respondida com $status"
done
$made_to_wait || fail "127.0.0.2 nunca teve de esperar depois de chaves erradas"
for _ in 1 2 3 4 5 6; do
    status=$(call 127.0.0.3 "$(cat "$NTR_CLUSTER_DIR/chave")")
    [[ $status == 200 ]] || fail "127.0.0.3 respondido com $status enquanto 127.0.0.2 esperava"
done
grep -q $'\t127.0.0.2\t-\t-\t-\tHTTP 401: chave recusada' "$NTR_CLUSTER_DIR"/servidor?-auditoria.log \
    || fail "a auditoria não nomeia 127.0.0.2"
grep -q $'^[^\t]*\tNUTRI01\t127.0.0.3\tGetPaciente\t0001\t' "$NTR_CLUSTER_DIR"/servidor?-auditoria.log \
    || fail "a auditoria não nomeia 127.0.0.3"

# A write the paused replica does not replay leaves it behind by more than the second allowed.
sql "$REPLICA_PORT" "SELECT pg_wal_replay_pause()"
sql "$PRIMARY_PORT" "CREATE TABLE atraso_teste (n integer); DROP TABLE atraso_teste"
let_check
sheet "$work/atrasada.pdf"
eventually grep -q 'leituras no primário: réplica .* s atrás do primário' "$NTR_CLUSTER_DIR"/servidor?.log \
    || fail "a réplica atrasada continuou servindo leituras"
sql "$REPLICA_PORT" "SELECT pg_wal_replay_resume()"
let_check
sheet "$work/alcancada.pdf"
replica_serves_again() { (($(grep -h 'leituras na réplica' "$NTR_CLUSTER_DIR"/servidor?.log | wc -l) > 2)); }
eventually replica_serves_again \
    || fail "a réplica em dia não voltou a servir leituras"

as_postgres=()
[[ $(id -u) -eq 0 ]] && as_postgres=(runuser -u postgres --)
"${as_postgres[@]}" /usr/lib/postgresql/15/bin/pg_ctl -D "$NTR_CLUSTER_DIR/pg/replica" \
    -m immediate -w stop > /dev/null
sheet "$work/primario.pdf"
for i in 0 1; do
    eventually grep -q 'leituras no primário' "$NTR_CLUSTER_DIR/servidor$i.log" \
        || fail "servidor $i não passou a ler do primário"
done
(($(sessions "$PRIMARY_PORT") > 0)) || fail "nenhuma sessão dos servidores no primário"

kill -KILL "${pids[0]}"
wait_gone=0
while kill -0 "${pids[0]}" 2> /dev/null && ((wait_gone++ < 50)); do sleep 0.1; done
sheet "$work/um-servidor.pdf"
echo "ok: réplica, primário e um servidor a menos"
