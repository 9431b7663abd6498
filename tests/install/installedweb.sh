#!/usr/bin/env bash
# Runs ntr-web from an installed tree on its packaged settings, as its service's command line
# starts it, in front of the installed ntr-appserver: a gateway key, a password set from a
# file, a sign-in and the demo patient's sheet through the web, then a SIGTERM that must stop
# ntr-web cleanly.
# Usage: installedweb.sh ROOT WORK   (the unpacked packages in ROOT)
set -euo pipefail
root=$1
work=$2/web
bin=$root/usr/bin
mkdir -p "$work/etc" "$work/lib" "$work/log" "$work/state"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share

fail() {
    echo "FALHOU: $*" >&2
    exit 1
}

# wait_for_port FILE PATTERN PID: the port a program printed, once it listens.
wait_for_port() {
    local port=""
    for _ in $(seq 100); do
        port=$(sed -n "s/$2/\\1/p" "$1" | head -n 1)
        [[ -n "$port" ]] && break
        kill -0 "$3" 2>/dev/null || fail "o programa terminou: $(cat "$1")"
        sleep 0.1
    done
    [[ -n "$port" ]] || fail "a porta não foi aberta: $(cat "$1")"
    echo "$port"
}

server_ini=$work/etc/ntr-appserver.ini
sed "s|/etc/ntr/|$work/etc/|g; s|/var/lib/ntr/|$work/lib/|g; s|/var/log/ntr/|$work/log/|g" \
    "$root/etc/ntr/ntr-appserver.ini" >"$server_ini"
"$bin/ntr-appserver" --config "$server_ini" --init-db "$work/lib/ntr.db" --demo >/dev/null
(umask 077 && "$bin/ntr-appserver" --config "$server_ini" --emitir-chave-gateway WEB01 \
    "$work/state/chave-gateway" >/dev/null)
: >"$work/servidor.out"
"$bin/ntr-appserver" --config "$server_ini" --port 0 --threads 2 >>"$work/servidor.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
port=$(wait_for_port "$work/servidor.out" '^ntr-appserver: ouvindo em 127\.0\.0\.1:\([0-9]*\)$' "$server")

# The packaged settings with the state folder moved and both ports free; what the postinst makes.
web_ini=$work/etc/ntr-web.ini
sed "s|/var/lib/ntr-web/|$work/state/|g; s|/var/lib/ntr/|$work/lib/|g; s|^porta=8443$|porta=0|; s|^porta=8600$|porta=$port|" \
    "$root/etc/ntr/ntr-web.ini" >"$web_ini"
install -m 0600 /dev/null "$work/state/senhas"
(
    umask 077
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
        -addext subjectAltName=IP:127.0.0.1 -keyout "$work/state/chave-privada.pem" \
        -out "$work/state/certificado.pem" 2>/dev/null
    printf 'senha-instalada-1' >"$work/senha"
)
"$bin/ntr-web" --config "$web_ini" --definir-senha NUTRI01 --senha-de "$work/senha" >/dev/null

# The unit's own command line, its paths taken into the unpacked tree.
command=$(sed -n 's/^ExecStart=//p' "$root/lib/systemd/system/ntr-web.service")
command=${command//\/usr\/bin\//$bin\/}
command=${command//\/etc\/ntr\/ntr-web.ini/$web_ini}
: >"$work/web.out"
$command >>"$work/web.out" 2>&1 &
web=$!
trap 'kill "$web" "$server" 2>/dev/null || true' EXIT
web_port=$(wait_for_port "$work/web.out" '^ntr-web: ouvindo em https:\/\/127\.0\.0\.1:\([0-9]*\)$' "$web")

site=https://127.0.0.1:$web_port
curl_json() { curl -sS --cacert "$work/state/certificado.pem" -b "$work/cookies" -c "$work/cookies" \
    -H "Origin: $site" -H 'Content-Type: application/json' "$@"; }
signed=$(curl_json -d '{"operador":"NUTRI01","senha":"senha-instalada-1"}' "$site/api/entrar")
csrf=$(sed -n 's/.*"csrf":"\([0-9a-f]*\)".*/\1/p' <<<"$signed")
[[ -n $csrf ]] || fail "a entrada falhou: $signed"
asked=$(curl_json -H "X-CSRF-Token: $csrf" -d '{"filial":"0001","paciente":"000000000001",
    "de":"01/01/2024","ate":"31/12/2026","modelo":"NTR600","formato":"pdf","tipoLaudo":"T",
    "metodo":"T","exame":"T"}' "$site/api/relatorios")
id=$(sed -n 's/.*"id":"\([0-9a-f]*\)".*/\1/p' <<<"$asked")
[[ -n $id ]] || fail "o relatório não foi aceito: $asked"
state=""
for _ in $(seq 300); do
    state=$(curl_json "$site/api/relatorios/$id")
    [[ $state == *'"estado":"pronto"'* || $state == *'"estado":"erro"'* ]] && break
    sleep 0.1
done
[[ $state == *'"estado":"pronto"'* ]] || fail "o relatório não ficou pronto: $state"
curl_json -o "$work/ficha.pdf" "$site/api/relatorios/$id/arquivo"
pdftotext "$work/ficha.pdf" "$work/ficha.txt"
grep -q "Maria da Conceição Araújo" "$work/ficha.txt" \
    || fail "a ficha pela web não traz a paciente de demonstração"
grep -q 'NUTRI01 via WEB01.*GetDadosRel' "$work/log/auditoria.log" \
    || fail "a auditoria não registra o operador e o gateway"

kill -TERM "$web"
web_status=0
wait "$web" || web_status=$?
[[ $web_status -eq 0 ]] || fail "o ntr-web parado por SIGTERM saiu com $web_status: $(cat "$work/web.out")"
echo "ok: $work/ficha.pdf"
