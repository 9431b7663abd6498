# Sourced by the cluster tests: a folder of their own for the cluster, which goes down and is
# removed when the test ends however it ends. Sets repo, work and cluster.
repo=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d)
chmod 711 "$work" # the postgres user reaches its data folders below
export NTR_CLUSTER_DIR="$work/cluster"
cluster="$repo/scripts/cluster"
trap '"$cluster" down; rm -rf "$work"' EXIT
