#!/usr/bin/env bash
# The main job: set up, build the release configuration, install the VST3 and LV2 bundles
# into the user's plug-in folders, and render a short built-in test signal through the
# installed plug-in with the project's command-line host.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$ROOT/scripts/setup.sh"

BUILD="${BUILD_DIR:-$ROOT/build/release}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF -DTARVO_BENCH=ON "${launcher_args[@]}"
cmake --build "$BUILD" -j "$JOBS" --target TarvoVantrel_VST3 TarvoVantrel_LV2 TarvoVantrel_Standalone tarvo_render

ART="$BUILD/TarvoVantrel_artefacts/Release"
VST3_DEST="$HOME/.vst3"
LV2_DEST="$HOME/.lv2"
mkdir -p "$VST3_DEST" "$LV2_DEST"
rm -rf "$VST3_DEST/Tarvo Vantrel.vst3" "$LV2_DEST/Tarvo Vantrel.lv2"
cp -R "$ART/VST3/Tarvo Vantrel.vst3" "$VST3_DEST/"
cp -R "$ART/LV2/Tarvo Vantrel.lv2" "$LV2_DEST/"
echo "installed: $VST3_DEST/Tarvo Vantrel.vst3"
echo "installed: $LV2_DEST/Tarvo Vantrel.lv2"

RENDER="$(find "$BUILD/tools/render" -type f -name tarvo_render -perm -u+x | head -n 1)"
OUT_DIR="$ROOT/build/render"
mkdir -p "$OUT_DIR"
IN_WAV="$OUT_DIR/test-signal-48k.wav"
OUT_WAV="$OUT_DIR/test-signal-48k-processed.wav"

"$RENDER" --generate-test-signal "$IN_WAV" --rate 48000
"$RENDER" --plugin "$VST3_DEST/Tarvo Vantrel.vst3" --in "$IN_WAV" --out "$OUT_WAV"
