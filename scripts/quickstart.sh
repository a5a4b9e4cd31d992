#!/usr/bin/env bash
# The main job: installs what the build needs, builds Undula, installs both plug-in bundles
# (VST3 in ~/.vst3 and LV2 in ~/.lv2 by default, see UNDULA_VST3_INSTALL_DIR and UNDULA_LV2_INSTALL_DIR)
# and renders the built-in demo to demo.wav.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build >/dev/null
build/undula-render demo.wav
dest=$(cmake -L -N build | sed -n 's/^UNDULA_VST3_INSTALL_DIR:[A-Z]*=//p')
lv2dest=$(cmake -L -N build | sed -n 's/^UNDULA_LV2_INSTALL_DIR:[A-Z]*=//p')
echo "Plug-in installed: ${dest}/Undula.vst3"
echo "LV2 installed:     ${lv2dest}/undula.lv2"
echo "Demo rendered:     $(pwd)/demo.wav"
