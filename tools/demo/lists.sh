#!/bin/sh
# Drives the list demo headless on the four device classes and writes its screenshots into OUT (default /tmp/lists):
#   tools/demo/lists.sh [OUT]
set -e
out=${1:-/tmp/lists}
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
for device in iphone5:320:568 iphone:320:480 iphonex:375:812 ipad:768:1024; do
  name=${device%%:*}
  size=${device#*:}
  width=${size%%:*}
  height=${size#*:}
  script="$out/$name.script"
  cat > "$script" <<SCRIPT
wait 0.5
screenshot $out/$name-1-top.png
drag $((width / 2)) $((height - 100)) $((width / 2)) 150 0.2
wait 3
screenshot $out/$name-2-flung.png
tap $((width - 40)) $((height - 22))
wait 0.2
screenshot $out/$name-3-page.png
tap 100 $((height / 3))
wait 0.6
screenshot $out/$name-4-pushed.png
tap 40 $((height == 812 ? 66 : 22))
wait 0.6
screenshot $out/$name-5-popped.png
SCRIPT
  "$root/build/vardle_list_demo" --headless --device "$name" --data-dir "$out/data-$name" --script "$script"
done
