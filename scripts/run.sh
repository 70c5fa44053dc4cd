#!/usr/bin/env bash
# Installs what is needed, builds the release tree and, on a desktop (an X11 or Wayland display),
# starts kiwa3 on a demo data set, made with a few weeks of records on the first run. Without a
# display it starts the database server on its demo database (scripts/run-server.sh) and says how
# to start kiwa3 on a desktop.
#   KIWA3_ROOT          the folder that c:\ maps onto (default ~/.local/share/kiwa3)
#   KIWA3_COMPUTERNAME  the computer name kiwa3 uses (default the host name)
#   KIWA3_BUILD_DIR     the build tree (default build); KIWA3_NO_BUILD=1 uses it as it stands
set -euo pipefail
cd "$(dirname "$0")/.."
build="${KIWA3_BUILD_DIR:-build}"
bash scripts/release-build.sh "$build"
export KIWA3_ROOT="${KIWA3_ROOT:-$HOME/.local/share/kiwa3}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting the database server. To start kiwa3 itself, run"
  echo "  bash scripts/run.sh"
  echo "in a desktop session (X11 or Wayland) of this or another computer; it makes a demo data"
  echo "set under $KIWA3_ROOT on its first run."
  KIWA3_NO_BUILD=1 KIWA3_BUILD_DIR="$build" exec bash scripts/run-server.sh
fi

export KIWA3_COMPUTERNAME="${KIWA3_COMPUTERNAME:-$(hostname)}"
if [ ! -f "$KIWA3_ROOT/c/sorakaze/kiwa3/kiwa3kihon.dat" ]; then
  echo "Making the demo data set under $KIWA3_ROOT"
  "$build/tools/fixture/kiwa3-fixture" --root "$KIWA3_ROOT" --computer "$KIWA3_COMPUTERNAME" \
    --data-set デモ --records-until "$(date +%Y%m%d)" --days 42 >/dev/null
fi
echo "Starting kiwa3 on $KIWA3_ROOT as computer $KIWA3_COMPUTERNAME"
exec "$build/app/kiwa3/kiwa3"
