#!/usr/bin/env bash
# Draws the images of the test skin Resources/Slate.appearance with
# ImageMagick, so that they can be made again from their description. The
# PNGs are kept in the repository: building the program needs no ImageMagick.
set -euo pipefail
folder="$(cd "$(dirname "$0")/.." && pwd)/Resources/Slate.appearance"
mkdir -p "$folder"
png() { convert "${@:1:$#-1}" -define png:exclude-chunks=date,time "${@: -1}"; }
# A rounded, shaded plate of a size with a top and bottom colour and an edge.
plate() {
    local size=$1 top=$2 bottom=$3 edge=$4 radius=$5 out=$6
    local w=${size%x*} h=${size#*x}
    png -size "$size" gradient:"$top-$bottom" \
        \( -size "$size" xc:none -fill white -draw "roundrectangle 0,0,$((w - 1)),$((h - 1)),$radius,$radius" \) \
        -compose CopyOpacity -composite \
        -fill none -stroke "$edge" -draw "roundrectangle 0,0,$((w - 1)),$((h - 1)),$radius,$radius" \
        PNG32:"$folder/$out"
}
plate 21x21 '#F2F5F8' '#B8C2CC' '#3A4652' 5 Button.png
plate 21x21 '#9AA6B2' '#C8D0D8' '#1E2830' 5 ButtonPressed.png
plate 21x21 '#CFE2F5' '#7FA6CC' '#24405C' 5 ButtonOn.png
plate 9x9 '#FFFFFF' '#EEF1F4' '#5A6672' 2 Field.png
plate 9x15 '#AEB8C2' '#D2D8DE' '#5A6672' 3 ScrollerTrack.png
plate 30x13 '#EEF2F6' '#A6B2BE' '#3A4652' 5 ScrollerKnob.png
plate 15x9 '#AEB8C2' '#D2D8DE' '#5A6672' 3 VerticalScrollerTrack.png
plate 13x30 '#EEF2F6' '#A6B2BE' '#3A4652' 5 VerticalScrollerKnob.png
# Round parts: radio buttons, the slider's knob.
disc() {
    local size=$1 fill=$2 edge=$3 dot=$4 out=$5
    local w=${size%x*}
    local c=$(( (w - 1) / 2 ))
    local cmd=(-size "$size" xc:none -fill "$fill" -stroke "$edge" -draw "circle $c,$c $c,0")
    if [ "$dot" != none ]; then cmd+=(-fill "$dot" -stroke none -draw "circle $c,$c $c,$((c - 3))"); fi
    png "${cmd[@]}" PNG32:"$folder/$out"
}
disc 13x13 '#F6F8FA' '#3A4652' none Radio.png
disc 13x13 '#F6F8FA' '#3A4652' '#24405C' RadioOn.png
disc 11x11 '#E4EAF0' '#24405C' none SliderKnob.png
disc 11x11 '#D0D4D8' '#8A949E' none SliderKnobDisabled.png
# A check box and its mark.
png -size 13x13 xc:'#FFFFFF' -fill none -stroke '#3A4652' -draw 'rectangle 0,0 12,12' PNG32:"$folder/Check.png"
png -size 13x13 xc:'#FFFFFF' -fill none -stroke '#3A4652' -draw 'rectangle 0,0 12,12' \
    -stroke '#24405C' -strokewidth 2 -draw 'polyline 3,6 5,9 10,3' PNG32:"$folder/CheckOn.png"
# A slider's track: a small plate in the middle of a clear square, so that
# repeating its middle row and column draws a bar along either axis.
png -size 21x21 xc:none -fill '#8A949E' -stroke '#3A4652' -draw 'roundrectangle 7,7 13,13 2,2' PNG32:"$folder/SliderTrack.png"
# The arrow drawn over pop-up buttons and combo boxes.
png -size 7x4 xc:none -fill '#24405C' -draw 'polygon 0,0 6,0 3,3' PNG32:"$folder/Arrow.png"
# The window's background: light at the top, a little darker below.
png -size 32x64 gradient:'#E6EBF0-#C4CDD6' PNG32:"$folder/WindowBackground.png"
