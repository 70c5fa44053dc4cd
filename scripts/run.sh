#!/usr/bin/env bash
# Installs what is needed, builds the release tree and starts the database server kurasrv in the
# foreground on a demo database in the server data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIWA_TESTS=OFF
cmake --build build -j "$(nproc)"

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
  echo "demo" | build/server/kurasrv --add-user "$config" demo
fi
echo "Demo database folder: $data"
echo "Configuration: $config"
echo "Connect a remote session to 127.0.0.1 port 12005 as user 'demo' with password 'demo'"
echo "(remote encryption optional, password pinecrowdle). Stop the server with Ctrl+C."
exec build/server/kurasrv --config "$config"
