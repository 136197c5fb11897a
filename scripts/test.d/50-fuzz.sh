# Replays every committed fuzz regression input, then fuzzes each target
# briefly (twenty seconds each).
set -euo pipefail
bash "$(dirname "$0")/../fuzz" 20
