#!/usr/bin/env bash
# Draws the onboarding's pictures in the product's violet look with ImageMagick and writes them into
# Pictavo/Resources/Images: the three page backgrounds at twice the phone window's 390x844 points,
# and the Continue button's arrow at two and three times 24 points.
# Run again after changing a drawing; the pictures are kept in the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/Pictavo/Resources/Images"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
W=780
H=1688

# A dark violet field with a glow at (x, y), fading to black at the bottom where the texts sit.
field() {  # field OUT GLOW_X GLOW_Y
    convert -size ${W}x${H} radial-gradient:'#3B1C8C'-'#0A0516' "$tmp/radial.png"
    convert "$tmp/radial.png" -distort SRT "$((W / 2)),$((H / 2)) 1.4 0 $2,$3" "$tmp/moved.png"
    convert -size ${W}x$((H * 45 / 100)) gradient:'rgba(0,0,0,0)'-'rgba(0,0,0,1)' "$tmp/fade.png"
    convert "$tmp/moved.png" \( -size ${W}x$((H * 40 / 100)) xc:none "$tmp/fade.png" \
        -size ${W}x$((H * 15 / 100)) xc:black -append \) \
        -compose over -composite "$1"
}

# Soft glowing discs: glow OUT IN x y r colour ...
glow() {
    local target="$1" base="$2"
    shift 2
    local draw=""
    while [ $# -ge 4 ]; do
        draw+=" fill $4 circle $1,$2 $(($1 + $3)),$2"
        shift 4
    done
    convert -size ${W}x${H} xc:none -draw "$draw" -blur 0x60 "$tmp/glow.png"
    convert "$base" "$tmp/glow.png" -compose screen -composite "$target"
}

# Page 1: tilted picture cards, as a gallery of made pictures.
field "$tmp/p1.png" 390 560
glow "$tmp/p1g.png" "$tmp/p1.png" 250 420 170 '#7451F6' 560 700 150 '#B38CFF' 380 260 120 '#5B35E8'
card() {  # card OUT angle x y w h c1 c2
    convert -size "$5x$6" gradient:"$7"-"$8" \
        \( -size "$5x$6" xc:black -fill white -draw "roundrectangle 0,0 $(($5 - 1)),$(($6 - 1)) 36,36" \) \
        -alpha off -compose copy_opacity -composite "$tmp/face.png"
    convert "$tmp/face.png" -background none -gravity center -extent "$(($5 + 80))x$(($6 + 80))" \
        \( +clone -background '#00000099' -shadow 80x20+0+18 \) +swap -background none -compose over \
        -layers merge +repage -rotate "$2" "$tmp/card.png"
    convert "$1" "$tmp/card.png" -gravity northwest -geometry "+$3+$4" -compose over -composite "$1"
}
cp "$tmp/p1g.png" "$tmp/p1c.png"
card "$tmp/p1c.png" -12 40 250 300 400 '#C7B3FF' '#6B45F0'
card "$tmp/p1c.png" 10 400 230 300 400 '#FFB8E6' '#7451F6'
card "$tmp/p1c.png" -2 200 560 380 480 '#9C7DFF' '#2E1577'
# A sparkle on the front card.
convert "$tmp/p1c.png" -fill '#FFFFFFE0' \
    -draw "polygon 390,700 404,760 460,774 404,788 390,848 376,788 320,774 376,760" \
    -draw "polygon 470,650 476,672 498,678 476,684 470,706 464,684 442,678 464,672" \
    "$out/guide_step_1@2x.png"

# Page 2: a shield with a lock, for the privacy notice.
field "$tmp/p2.png" 390 520
glow "$tmp/p2g.png" "$tmp/p2.png" 390 520 220 '#7451F6' 390 520 110 '#B38CFF'
convert "$tmp/p2g.png" \
    -fill '#7451F6' -stroke '#C7B3FF' -strokewidth 10 \
    -draw "path 'M 390,300 C 470,350 540,360 600,360 C 600,560 540,680 390,760 C 240,680 180,560 180,360 C 240,360 310,350 390,300 Z'" \
    -fill none -stroke white -strokewidth 22 -draw "arc 330,420 450,540 180,360" \
    -stroke none -fill white -draw "roundrectangle 310,480 470,620 22,22" \
    -fill '#5B35E8' -draw "circle 390,535 390,555" -draw "rectangle 382,540 398,585" \
    "$out/guide_step_2@2x.png"

# Page 3: five stars over a glow, for the rating request.
field "$tmp/p3.png" 390 560
glow "$tmp/p3g.png" "$tmp/p3.png" 390 560 260 '#7451F6' 390 560 120 '#B38CFF'
star() {  # points of a five-pointed star centred at (x, y) with outer radius r
    awk -v x="$1" -v y="$2" -v r="$3" 'BEGIN {
        pi = atan2(0, -1)
        for (i = 0; i < 10; i++) {
            rr = (i % 2 == 0) ? r : r * 0.45
            a = -pi / 2 + i * pi / 5
            printf "%d,%d ", x + rr * cos(a), y + rr * sin(a)
        }
    }'
}
convert "$tmp/p3g.png" -stroke '#FFFFFF80' -strokewidth 4 \
    -fill '#FFD66B' -draw "polygon $(star 150 560 62)" -draw "polygon $(star 270 520 72)" \
    -draw "polygon $(star 390 500 86)" -draw "polygon $(star 510 520 72)" \
    -fill '#C7B3FF' -draw "polygon $(star 630 560 62)" \
    "$out/guide_step_3@2x.png"

# The Continue button's arrow: a white chevron arrow on transparent.
arrow() {  # arrow OUT SIZE
    local s="$2"
    convert -size 96x96 xc:none -stroke white -strokewidth 9 -fill none \
        -draw "stroke-linecap round" -draw "stroke-linejoin round" -draw "line 20,48 74,48" -draw "polyline 52,24 76,48 52,72" \
        -resize "${s}x${s}" "$1"
}
arrow "$out/ic_arrow_push@2x.png" 48
arrow "$out/ic_arrow_push@3x.png" 72

for f in guide_step_1@2x guide_step_2@2x guide_step_3@2x; do
    convert "$out/$f.png" -strip -alpha off -depth 8 -define png:compression-level=9 "PNG24:$out/$f.png"
done
ls -l "$out"/guide_step_* "$out"/ic_arrow_push*
