#!/usr/bin/env bash
# Installs what is needed, builds the release tree and starts the database server kurasrv in the
# foreground on a demo database in the server data folder.
#   KIWA3_ROOT         the folder that c:\ maps onto (default ~/.local/share/kiwa3)
#   KIWA3_BUILD_DIR    the build tree (default build); KIWA3_NO_BUILD=1 uses it as it stands
#   KIWA3_SERVER_PORT  a port in place of the configured one (0: any free port)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${KIWA3_BUILD_DIR:-build}"
bash scripts/release-build.sh "$build"

root="${KIWA3_ROOT:-$HOME/.local/share/kiwa3}"
data="$root/c/sorakaze/severdata/kiwa3data/demo"
config="$root/c/sorakaze/sever/kurasrv.conf"
mkdir -p "$data" "$(dirname "$config")"
if [ ! -f "$config" ]; then
  cat > "$config" <<CONF
# kurasrv demo configuration
address = 127.0.0.1
port = 12005
grace_seconds = 60
database.demo = c:\\sorakaze\\severdata\\kiwa3data\\demo
CONF
  echo "demo" | "$build/server/kurasrv" --add-user "$config" demo
fi
echo "Demo database folder: $data"
echo "Configuration: $config"
echo "Connect a remote session to 127.0.0.1 port 12005 as user 'demo' with password 'demo'"
echo "(remote encryption optional, password pinecrowdle). Stop the server with Ctrl+C."
port=()
[ -n "${KIWA3_SERVER_PORT:-}" ] && port=(--port "$KIWA3_SERVER_PORT")
exec "$build/server/kurasrv" --config "$config" "${port[@]}"
