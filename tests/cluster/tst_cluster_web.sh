#!/usr/bin/env bash
# scripts/cluster --web end to end: two ntr-web behind HAProxy, which terminates TLS for the
# page; a sheet made through the page's API, its workers reading from the replica; the
# ntr-web holding the session stopped, and the next request, served by the other, still
# signed in with her criteria; a report that was in flight on the stopped one is gone and
# says so.
set -euo pipefail
source "$(dirname "$0")/clusterfolder.sh"

fail() {
    echo "FALHOU: $*" >&2
    for log in "$NTR_CLUSTER_DIR"/web?.out; do
        echo "== $log" >&2
        tail -n 20 "$log" >&2 || true
    done
    exit 1
}

"$cluster" up --servidores 2 --web 2 > /dev/null
source "$NTR_CLUSTER_DIR/cluster.env"
read -r -a web_pids <<< "$WEB_PIDS"
origin="https://127.0.0.1:$WEB_PORT"
jar="$work/cookies"

page() { # method path [body]: the answer's body, then its status on a line of its own
    local args=(-s --cacert "$NTR_CLUSTER_DIR/tls/ca.pem" -b "$jar" -c "$jar" -X "$1"
        -H "Origin: $origin" -H "X-CSRF-Token: ${csrf:-}" -w '\n%{http_code}')
    [[ $# -ge 3 ]] && args+=(-H 'Content-Type: application/json' -d "$3")
    curl "${args[@]}" "$origin$2"
}
status_of() { tail -n 1 <<< "$1"; }
body_of() { sed '$d' <<< "$1"; }
field() { python3 -c "import json, sys; print(json.load(sys.stdin).get('$1', ''))"; }

answer=$(page POST /api/entrar "{\"operador\":\"NUTRI01\",\"senha\":\"$(cat "$NTR_CLUSTER_DIR/senha-web")\"}")
[[ $(status_of "$answer") == 200 ]] || fail "a entrada pelo HAProxy: $answer"
csrf=$(body_of "$answer" | field csrf)
holder=$(awk '$6 == "NTRWEB" { print $7 }' "$jar")
[[ $holder =~ ^web[01]$ ]] || fail "o HAProxy não marcou o ntr-web da sessão: $holder"

criteria='{"filial":"0001","paciente":"000000000001","de":"01/01/2024","ate":"31/12/2026"}'
[[ $(status_of "$(page POST /api/criterios "$criteria")") == 204 ]] || fail "os critérios não foram guardados"

# A sheet through both tiers: the page's API, ntr-web, HAProxy, a server, the replica.
report='{"filial":"0001","paciente":"000000000001","de":"01/01/2024","ate":"31/12/2026","modelo":"NTR600","formato":"pdf","tipoLaudo":"T","metodo":"T","exame":"T"}'
answer=$(page POST /api/relatorios "$report")
[[ $(status_of "$answer") == 202 ]] || fail "o pedido do relatório: $answer"
id=$(body_of "$answer" | field id)
for _ in $(seq 1 200); do
    state=$(body_of "$(page GET "/api/relatorios/$id")" | field estado)
    [[ $state == fila || $state == andamento ]] || break
    sleep 0.05
done
[[ $state == pronto ]] || fail "o relatório terminou em \"$state\""
curl -s --cacert "$NTR_CLUSTER_DIR/tls/ca.pem" -b "$jar" -o "$work/ficha.pdf" "$origin/api/relatorios/$id/arquivo"
qpdf --check "$work/ficha.pdf" > /dev/null 2>&1 || fail "o PDF pela página não passa em qpdf --check"
# Its warm workers keep their connection, on the replica, none on the primary.
workers_on() { # port
    psql -h 127.0.0.1 -p "$1" -U postgres -d postgres -Atc \
        "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'ntr-host'"
}
(($(workers_on "$REPLICA_PORT") > 0)) || fail "os geradores de relatório não leram da réplica"
(($(workers_on "$PRIMARY_PORT") == 0)) || fail "os geradores de relatório leram do primário"

# One in flight on the ntr-web that is about to stop.
slow_id=$(body_of "$(page POST /api/relatorios "$report")" | field id)

index=${holder#web}
kill -KILL "${web_pids[$index]}"
answer=$(page GET /api/sessao)
[[ $(status_of "$answer") == 200 ]] || fail "a sessão caiu com o ntr-web $index: $answer"
[[ $(body_of "$answer" | field operador) == NUTRI01 ]] || fail "outra sessão: $answer"
kept=$(body_of "$answer" | python3 -c "import json, sys; print(json.load(sys.stdin)['criterios']['paciente'])")
[[ $kept == 000000000001 ]] || fail "os critérios guardados não vieram: $answer"
now=$(awk '$6 == "NTRWEB" { print $7 }' "$jar")
[[ $now != "$holder" ]] || fail "o HAProxy ainda manda a sessão ao ntr-web parado"

answer=$(page GET "/api/relatorios/$slow_id")
[[ $(status_of "$answer") == 404 ]] || fail "o relatório do ntr-web parado: $answer"
echo "ok: a sessão passou de $holder para $now"
