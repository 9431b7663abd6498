#!/usr/bin/env bash
# Runs the main job from an installed tree on the packaged server settings, their folders moved
# into WORK: demo database, the operator's own key issued by the server, ntr-appserver on a free
# loopback port, ntr-host --batch writing the demo patient's sheet to WORK/ficha.pdf, then a
# SIGTERM that must stop the server cleanly. Then a clinic's own day: an empty database, the
# installed example import folder, an operator of its own with a branch and a key, its
# patient's sheet, a backup while the server runs, the keys listed and one revoked.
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

# start_server ARGUMENTS...: ntr-appserver in the background on a free port ($server, $port).
start_server() {
    : >"$work/servidor.out" # read below before the background server may have opened it
    "$bin/ntr-appserver" --config "$config" --port 0 --threads 2 "$@" >>"$work/servidor.out" 2>&1 &
    server=$!
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/^ntr-appserver: ouvindo em 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/servidor.out")
        [[ -n "$port" ]] && break
        kill -0 "$server" 2>/dev/null || fail "o servidor terminou: $(cat "$work/servidor.out")"
        sleep 0.1
    done
    [[ -n "$port" ]] || fail "o servidor não abriu a porta"
}

# host_settings OPERATOR KEY DATABASE: the workstation's settings for the running server. No
# layouts folder in them: the host finds the installed layouts by itself.
host_settings() {
    cat >"$XDG_CONFIG_HOME/ntr/ntr-host.ini" <<INI
[contexto]
operador=$1
filial=0001
[servidor]
host=127.0.0.1
porta=$port
chave=$2
[banco]
driver=QSQLITE
nome=$3
INI
}

# Every program tells its version, and a command line it cannot follow ends with status 2.
for program in ntr-appserver ntr-host ntr-web; do
    [[ $(QT_QPA_PLATFORM=offscreen "$bin/$program" --versao) == "$program "[0-9]* ]] \
        || fail "$program --versao"
    status=0
    QT_QPA_PLATFORM=offscreen "$bin/$program" --opcao-que-nao-existe >/dev/null 2>&1 || status=$?
    [[ $status -eq 2 ]] || fail "$program com uma opção desconhecida saiu com $status, não 2"
done

"$bin/ntr-appserver" --config "$config" --criar-banco "$work/var/lib/ntr.db" --demo >/dev/null
"$bin/ntr-appserver" --config "$config" --emitir-chave NUTRI01 "$work/chave" >/dev/null
grep -q '^NUTRI01:[0-9a-f]\{64\}:operador:[0-9-]*$' "$work/var/lib/chaves" \
    || fail "o hash da chave não foi registrado"
start_server
host_settings NUTRI01 "$work/chave" "$work/var/lib/ntr.db"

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

# A clinic's own data, from an empty database.
clinic=$work/var/lib/clinica.db
clinic_db=(--config "$config" --banco-nome "$clinic")
"$bin/ntr-appserver" --config "$config" --criar-banco "$clinic" >/dev/null
"$bin/ntr-appserver" --modelo-importacao "$work/modelo" >/dev/null
[[ -s $work/modelo/PACIENTE.csv && -s $work/modelo/modelo-importacao.xlsx ]] \
    || fail "--modelo-importacao não gravou os modelos"
# The workbook as a spreadsheet reads it: a sheet per CSV template, with the same headings.
/usr/bin/python3 - "$work/modelo" <<'PY' || fail "a planilha modelo não confere com os CSV"
import csv, glob, os, sys
import openpyxl
folder = sys.argv[1]
book = openpyxl.load_workbook(os.path.join(folder, "modelo-importacao.xlsx"))
templates = sorted(glob.glob(os.path.join(folder, "*.csv")))
assert len(book.sheetnames) == len(templates), book.sheetnames
for path in templates:
    with open(path, encoding="utf-8-sig", newline="") as f:
        heading = next(csv.reader(f, delimiter=";"))
    sheet = book[os.path.basename(path)[:-4]]
    assert [c.value for c in sheet[1]] == heading, (path, heading)
    assert all(c.comment for c in sheet[1]), path
PY
example=$root/usr/share/ntr-appserver/exemplo-importacao
"$bin/ntr-appserver" "${clinic_db[@]}" --importar "$example" >"$work/importacao.out" 2>&1 \
    || fail "--importar: $(cat "$work/importacao.out")"
grep -q 'PACIENTE.csv: 3 linha' "$work/importacao.out" || fail "importação: $(cat "$work/importacao.out")"
"$bin/ntr-appserver" "${clinic_db[@]}" --importar "$example" >/dev/null 2>&1 \
    || fail "a segunda importação da mesma pasta"
"$bin/ntr-appserver" "${clinic_db[@]}" --operador CAMILA "Camila Duarte Leal" "CRN-3 70123" >/dev/null
"$bin/ntr-appserver" "${clinic_db[@]}" --permitir CAMILA 0001 >/dev/null
"$bin/ntr-appserver" --config "$config" --emitir-chave CAMILA "$work/chave-camila" >/dev/null
start_server --banco-nome "$clinic"
host_settings CAMILA "$work/chave-camila" "$clinic"
status=0
"$bin/ntr-host" --batch --filial 0001 --paciente 101 --de 01/01/2026 --ate 31/12/2026 \
    --layout NTR600 --salvar-como "$work/ficha-clinica.pdf" >"$work/lote.out" 2>&1 || status=$?
"$bin/ntr-appserver" "${clinic_db[@]}" --backup "$work/copia.db" >"$work/copia.out" 2>&1 \
    || fail "--backup com o servidor no ar: $(cat "$work/copia.out")"
kill -TERM "$server"
wait "$server" || fail "o servidor do banco da clínica não parou limpo"
[[ $status -eq 0 ]] || fail "a ficha da clínica: ntr-host --batch saiu com $status: $(cat "$work/lote.out")"
pdftotext "$work/ficha-clinica.pdf" "$work/ficha-clinica.txt"
grep -q "Helena Cristina Moraes" "$work/ficha-clinica.txt" || fail "a ficha não traz a paciente da clínica"
[[ $(head -c 15 "$work/copia.db") == "SQLite format 3" ]] || fail "a cópia não é um banco SQLite"
"$bin/ntr-appserver" --config "$config" --banco-nome "$work/copia.db" --operador CAMILA "Camila Duarte Leal" \
    >/dev/null || fail "a cópia não abre"
"$bin/ntr-appserver" --config "$config" --listar-chaves >"$work/chaves.out"
id=$(awk '$2 == "CAMILA" {print $1}' "$work/chaves.out")
[[ ${#id} -eq 12 ]] || fail "--listar-chaves: $(cat "$work/chaves.out")"
"$bin/ntr-appserver" --config "$config" --revogar-chave "$id" >/dev/null
! grep -q '^CAMILA:' "$work/var/lib/chaves" || fail "--revogar-chave deixou a chave"
grep -q '^NUTRI01:' "$work/var/lib/chaves" || fail "--revogar-chave levou a chave de outro operador"
echo "ok: $work/ficha.pdf $work/ficha-clinica.pdf"
