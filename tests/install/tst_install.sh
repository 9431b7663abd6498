#!/usr/bin/env bash
# cmake --install into a DESTDIR: what the libraries export, then the main job from there with
# the build and source folders out of reach.
# Usage: tst_install.sh BUILD SOURCE CMAKE
set -euo pipefail
build=$1
source=$2
cmake=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/unreachable.sh"

fail() {
    echo "FALHOU: $*" >&2
    exit 1
}

# dynamic_symbols LIBRARY [nm options]: the names it exports, without the linker's markers.
dynamic_symbols() {
    nm -D --defined-only "${@:2}" "$1" | cut -d' ' -f3- | grep -vx '__bss_start\|_edata\|_end' \
        | LC_ALL=C sort
}

work=$(mktemp -d -t ntr-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/root "$cmake" --install "$build" --prefix /usr --strip >/dev/null
no_build_paths "$work/root" "$build" "$source"

module=$(find "$work/root" -name libntr60000.so)
platform=$(find "$work/root" -name 'libntrplatform.so.*.*')
[[ -f $module && -f $platform ]] || fail "bibliotecas não instaladas"
exported=$(dynamic_symbols "$module" | tr '\n' ' ')
[[ $exported == "CriaFichAnam IniProc boPrimVez boStCriado frmFichEtiq qt_plugin_instance qt_plugin_query_metadata_v2 stPath " ]] \
    || fail "o módulo exporta mais que as entradas e as globais: $exported"
# Besides ntr::, Qt's meta-type records and the weak copies of standard-library templates that
# the compiler makes for ntr's types (libstdc++ keeps namespace std visible).
client=$(find "$work/root" -name 'libntrclient.so.*.*')
[[ -f $client ]] || fail "libntrclient não instalada"
for library in "$platform" "$client"; do
    others=$(dynamic_symbols "$library" -C \
        | grep -vFxf <(nm -D --defined-only -C "$library" | sed -n 's/^[0-9a-f]* [WV] \(std::\)/\1/p') \
        | grep -v '^\(typeinfo \(name \)\?for \|vtable for \|VTT for \|guard variable for \|\(non-\)\?virtual thunk to \)\?ntr::' \
        | grep -v '^QtPrivate::QMetaType\(ForType\|InterfaceWrapper\)<' || true)
    [[ -z $others ]] || fail "$library exporta símbolos de fora de ntr::: $(head -5 <<<"$others")"
done
for library in "$platform" "$client" "$(find "$work/root" -name 'libntrcore.so.*.*')"; do
    internal=$(dynamic_symbols "$library" -C | grep 'ntr::internal::' || true)
    [[ -z $internal ]] || fail "$library exporta ntr::internal: $(head -5 <<<"$internal")"
done
readelf -d "$platform" | grep -q 'SONAME.*\[libntrplatform\.so\.1\]' \
    || fail "libntrplatform sem SONAME versionado"

# Each shell block of the README that writes a file with a here-document must end it when
# pasted into a terminal: bash warns of one that runs to the end of the block.
awk -v dir="$work/blocos" 'BEGIN { system("mkdir -p " dir) }
    /^```sh$/ { n++; inside = 1; next }
    /^```$/ { inside = 0; next }
    inside { print > (dir "/" n ".sh") }' "$source/README.md"
for block in "$work"/blocos/*.sh; do
    grep -q '<<' "$block" || continue
    warnings=$(bash -n "$block" 2>&1) || fail "README: bloco de shell inválido: $warnings"
    [[ -z $warnings ]] || fail "README: um here-document não termina: $warnings"
done

# cmake --install leaves /etc alone: the server's settings are the package's example.
cp "$here/installedbatch.sh" "$source/packaging/ntr-appserver.ini" "$work/"
run_without "$build" "$source" -- bash "$work/installedbatch.sh" "$work/root" "$work" \
    "$work/ntr-appserver.ini"
