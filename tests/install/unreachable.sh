# shellcheck shell=bash
# Sourced by the install tests. run_without FOLDER... -- COMMAND...: runs COMMAND with each
# FOLDER hidden under an empty file system (a mount namespace of its own), so an installed
# program that still looks into the build or source tree fails. Where no namespace can be
# made (a container without the right), COMMAND runs as is and the tests rely on the check
# that no installed file names those folders.
run_without() {
    local folders=()
    while [[ $1 != -- ]]; do
        folders+=("$1")
        shift
    done
    shift
    local mounts=""
    local folder
    for folder in "${folders[@]}"; do
        mounts+="mount -t tmpfs none '$folder' && "
    done
    local namespace=(unshare --mount)
    [[ $(id -u) -eq 0 ]] || namespace=(unshare --user --map-root-user --mount)
    if "${namespace[@]}" true 2>/dev/null; then
        "${namespace[@]}" bash -c "$mounts exec \"\$@\"" run_without "$@"
    else
        echo "aviso: sem namespace de montagem; pastas de compilação visíveis" >&2
        "$@"
    fi
}

# no_build_paths TREE FOLDER...: fails when a file installed under TREE names a FOLDER.
no_build_paths() {
    local tree=$1
    shift
    local folder
    for folder in "$@"; do
        if grep -rlF "$folder" "$tree"; then
            echo "FALHOU: arquivos instalados citam $folder" >&2
            return 1
        fi
    done
}
