# Replays every committed fuzz regression input, then fuzzes each target
# briefly (a minute in all).
set -euo pipefail
bash "$(dirname "$0")/../fuzz" 20
