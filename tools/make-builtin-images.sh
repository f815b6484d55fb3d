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
#  163  FormatStereo.png      the mixer strip's format pop-up, "Stereo": two
#                              speaker rings side by side
#  164  FormatMono.png        the same, "Mono": one speaker ring in the middle
# 2028  ScoreNotes.png         the note editor's score-notes button: a quarter
#                              note on three staff lines (white is see-through)
#  150  TransportPlay.png     the transport bar's buttons, 16 x 14, dark on
#  151  TransportStop.png     transparency: play (a triangle), stop (a
#  152  TransportRecord.png   square), record (a ring; 160 the same ring
#  153  TransportForewind.png filled red, while recording), fast forward and
#  154  TransportRewind.png   rewind (two triangles each)
#  160  TransportRecordOn.png
# and, beside them in Resources, WindowBackground.png: the picture of a
# window's background that looks without one of their own (skins have one)
# answer by that name, and LeftLocator.png and RightLocator.png, the
# transport bar's locator buttons (a flag at a bar line, facing inwards).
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
# The melody views' mouse cursors, 1100 to 1128, 16 x 16 black strokes on
# white outlines, transparent elsewhere; each tool's cursor also shows it in
# the note editor's tool box.
cursor() {
    local id="$1"
    shift
    convert -size 16x16 xc:none -stroke white -strokewidth 3 -fill none -draw "$*" \
        -stroke black -strokewidth 1 -fill none -draw "$*" \
        -depth 8 -define png:exclude-chunks=date,time "$folder/Cursor$id.png"
}
cursor 1100 'line 3,3 12,12 line 3,12 12,3'                                  # mute: a cross
cursor 1101 'polygon 2,2 2,13 5,10 8,14 10,13 7,9 11,9'                      # select: an arrow
cursor 1102 'line 7,1 7,14 line 4,4 10,4 line 4,11 10,11'                    # note separation
cursor 1103 'line 7,1 7,14 line 4,4 7,1 line 10,4 7,1 line 4,11 7,14 line 10,11 7,14'  # pitch: up and down
cursor 1104 'bezier 1,7 4,2 7,12 10,7 bezier 10,7 12,4 14,6 15,7'            # pitch modulation: a wave
cursor 1105 'polygon 1,13 14,13 14,3'                                         # amplitude: a wedge
cursor 1106 'line 7,2 7,12 line 2,7 12,7'                                     # a cross hair
cursor 1107 'line 4,2 4,13 line 4,2 8,2 line 4,13 8,13'                      # segment edge
cursor 1108 'line 1,8 15,8 line 1,8 4,5 line 1,8 4,11 line 15,8 12,5 line 15,8 12,11'  # move: left and right
cursor 1109 'line 2,12 13,3 circle 2,12 3,12 circle 13,3 14,3'               # transition: a slope
cursor 1110 'line 4,2 4,13 line 4,2 11,2 line 4,7 9,7'                        # formant: an F
cursor 1111 'rectangle 2,5 13,9 line 7,1 7,5 line 5,3 7,1 line 9,3 7,1'      # pitch assignment
cursor 1112 'line 2,12 7,7 line 7,7 13,2 circle 7,7 9,7'                      # time handle
cursor 1113 'line 2,2 2,13 line 2,8 14,8 line 14,8 11,5 line 14,8 11,11'     # stretch
cursor 1114 'circle 7,7 12,7 line 7,5 7,9'                                    # pitch center
cursor 1115 'line 6,1 6,14 line 9,1 9,14'                                     # segment separation
cursor 1116 'circle 7,7 11,7 line 7,1 7,14 line 1,7 14,7'                     # aim
cursor 1117 'circle 6,6 11,6 line 9,9 14,14 line 4,6 8,6'                     # zoom out
cursor 1118 'circle 6,6 11,6 line 9,9 14,14'                                  # magnifier
cursor 1119 'line 2,2 2,13 line 7,2 7,13 line 12,2 12,13 line 1,7 14,7'       # quantize: a grid
cursor 1120 'circle 6,6 11,6 line 9,9 14,14 line 4,6 8,6 line 6,4 6,8'       # zoom in
cursor 1121 'rectangle 3,3 12,12'                                             # a box
cursor 1122 'polygon 3,2 3,13 13,7'                                           # play
cursor 1123 'line 1,11 14,4 line 1,12 14,5'                                   # pitch drift
cursor 1124 'rectangle 4,4 11,11 line 7,1 7,14'                               # tool 15
cursor 1125 'line 3,1 3,14 line 3,7 13,7 circle 13,7 14,7'                    # note anchor
cursor 1126 'polygon 7,2 3,13 11,13 line 7,11 11,4'                           # tempo: a metronome
cursor 1127 'polygon 7,2 3,13 11,13 line 7,11 4,4'                            # tempo, keeping times
cursor 1128 'rectangle 3,4 12,12 line 5,1 5,4 line 10,1 10,4'                 # MIDI send: a plug
convert -size 16x16 xc:white -fill none -stroke 'gray(45%)' \
    -draw 'line 1,4 14,4 line 1,8 14,8 line 1,12 14,12' \
    -stroke black -fill black -draw 'ellipse 6,11 2.5,1.8 0,360 line 8,11 8,2' \
    -depth 8 -define png:exclude-chunks=date,time "$folder/ScoreNotes.png"
# The mixer strip's channel formats, 28 x 12, dark rings on transparency.
convert -size 28x12 xc:none -fill none -stroke 'gray(15%)' -strokewidth 1.5 \
    -draw 'circle 7.5,5.5 7.5,1.5 circle 20.5,5.5 20.5,1.5' -fill 'gray(15%)' -stroke none \
    -draw 'circle 7.5,5.5 7.5,4 circle 20.5,5.5 20.5,4' \
    -depth 8 -define png:exclude-chunks=date,time "$folder/FormatStereo.png"
convert -size 28x12 xc:none -fill none -stroke 'gray(15%)' -strokewidth 1.5 \
    -draw 'circle 13.5,5.5 13.5,1.5' -fill 'gray(15%)' -stroke none -draw 'circle 13.5,5.5 13.5,4' \
    -depth 8 -define png:exclude-chunks=date,time "$folder/FormatMono.png"
# "TinySMPTE" and "TinySEC": the faces of the quantize pull-down while the
# melody view shows SMPTE or clock time, in a 3 x 5 pixel font ("SMP" over
# "TE", and "SEC"), black on transparent.
tiny() {
    local name="$1" width="$2" height="$3"
    shift 3
    local points="" row=0 x
    for line in "$@"; do
        for ((x = 0; x < ${#line}; ++x)); do
            [[ "${line:x:1}" == "#" ]] && points+="point $x,$row "
        done
        row=$((row + 1))
    done
    convert -size "${width}x${height}" xc:none -fill black -draw "$points" \
        -depth 8 -define png:exclude-chunks=date,time "$folder/$name.png"
}
tiny TinySMPTE 11 11 \
    '### # # ###' \
    '#   ### # #' \
    '### # # ###' \
    '  # # # #  ' \
    '### # # #  ' \
    '           ' \
    '  ### ###  ' \
    '   #  #    ' \
    '   #  ##   ' \
    '   #  #    ' \
    '   #  ###  '
tiny TinySEC 11 5 \
    '### ### ###' \
    '#   #   #  ' \
    '### ##  #  ' \
    '  # #   #  ' \
    '### ### ###'
# The transport bar's buttons and locators, 16 x 14, dark on transparency.
transport() {
    local file="$1"
    shift
    convert -size 16x14 xc:none -stroke none "$@" -depth 8 -define png:exclude-chunks=date,time "$file"
}
transport "$folder/TransportPlay.png" -fill 'gray(15%)' -draw 'polygon 4,1 4,12 13,6.5'
transport "$folder/TransportStop.png" -fill 'gray(15%)' -draw 'rectangle 3,2 12,11'
transport "$folder/TransportRecord.png" -fill none -stroke '#a01010' -strokewidth 2 -draw 'circle 7.5,6.5 7.5,2'
transport "$folder/TransportRecordOn.png" -fill '#e02020' -stroke '#a01010' -strokewidth 2 -draw 'circle 7.5,6.5 7.5,2'
transport "$folder/TransportForewind.png" -fill 'gray(15%)' -draw 'polygon 1,2 1,11 8,6.5 polygon 8,2 8,11 15,6.5'
transport "$folder/TransportRewind.png" -fill 'gray(15%)' -draw 'polygon 14,2 14,11 7,6.5 polygon 7,2 7,11 0,6.5'
transport "$folder/../LeftLocator.png" -fill 'gray(15%)' -draw 'rectangle 3,0 4,13 polygon 5,1 13,4 5,7'
transport "$folder/../RightLocator.png" -fill 'gray(15%)' -draw 'rectangle 11,0 12,13 polygon 10,1 2,4 10,7'
# The track headers' switches, 8 x 8, drawn centred in their 12 x 12 boxes,
# dark on transparency: record (156, a dot), solo (157, an "S") and mute
# (158, an "M").
tiny SwitchRecord 8 8 \
    '        ' \
    '  ####  ' \
    ' ###### ' \
    ' ###### ' \
    ' ###### ' \
    ' ###### ' \
    '  ####  ' \
    '        '
tiny SwitchSolo 8 8 \
    '        ' \
    '  ####  ' \
    ' #    # ' \
    '  ##    ' \
    '    ##  ' \
    ' #    # ' \
    '  ####  ' \
    '        '
tiny SwitchMute 8 8 \
    '        ' \
    ' #    # ' \
    ' ##  ## ' \
    ' # ## # ' \
    ' #    # ' \
    ' #    # ' \
    ' #    # ' \
    '        '
# The track headers' resize cursors, 16 x 16 as the melody views' cursors,
# their hot spot at (7, 7): the column's width (1129, arrows left and right
# of a bar) and a row's height (1130, arrows up and down of a bar).
cursor 1129 'line 7,2 7,12 line 1,7 13,7 line 1,7 4,4 line 1,7 4,10 line 13,7 10,4 line 13,7 10,10'
cursor 1130 'line 2,7 12,7 line 7,1 7,13 line 7,1 4,4 line 7,1 10,4 line 7,13 4,10 line 7,13 10,10'
