#!/usr/bin/env bash
# Draws the built-in images of Resources/Images with ImageMagick, so that
# they can be made again from their description. The PNGs are kept in the
# repository: building the program needs no ImageMagick.
#   13  BackgroundTexture.png  a faint grain that looks lay over shaded areas
#   16  WindowShading.png      light at the top, darker towards the bottom;
#                              drawn at half its alpha over a window's pattern
#  500  InfoPanelBackground.png  the info panel's picture, 500 x 300: a dark
#                              band with a row of phrase-like bars above a
#                              pale field for the text
# 2028  ScoreNotes.png         the note editor's score-notes button: a quarter
#                              note on three staff lines (white is see-through)
# and, beside them in Resources, WindowBackground.png: the picture of a
# window's background that looks without one of their own (skins have one)
# answer by that name.
set -euo pipefail
folder="$(cd "$(dirname "$0")/.." && pwd)/Resources/Images"
mkdir -p "$folder"
# Fixed seeds and no time stamps: the same files on every run.
convert -size 64x64 xc:'gray(85%)' -seed 13 -attenuate 0.35 +noise Gaussian -colorspace Gray -depth 8 \
    -define png:exclude-chunks=date,time "$folder/BackgroundTexture.png"
convert -size 16x128 gradient:'gray(100%)-gray(72%)' -colorspace Gray -depth 8 \
    -define png:exclude-chunks=date,time "$folder/WindowShading.png"
convert -size 32x64 gradient:'gray(94%)-gray(70%)' -colorspace Gray -depth 8 \
    -define png:exclude-chunks=date,time "$folder/../WindowBackground.png"
convert -size 500x300 gradient:'#f4f6f8-#d6dde4' \
    -fill '#1f3b57' -draw 'rectangle 0,0 499,70' \
    -fill '#6fa3c8' -draw 'rectangle 24,40 60,48 rectangle 68,32 110,40 rectangle 118,24 140,32 rectangle 148,36 196,44 rectangle 204,28 236,36 rectangle 244,20 300,28' \
    -fill '#3d6b8f' -draw 'rectangle 0,70 499,73' \
    -depth 8 -define png:exclude-chunks=date,time "$folder/InfoPanelBackground.png"
convert -size 16x16 xc:white -fill none -stroke 'gray(45%)' \
    -draw 'line 1,4 14,4 line 1,8 14,8 line 1,12 14,12' \
    -stroke black -fill black -draw 'ellipse 6,11 2.5,1.8 0,360 line 8,11 8,2' \
    -depth 8 -define png:exclude-chunks=date,time "$folder/ScoreNotes.png"
