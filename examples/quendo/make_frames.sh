#!/bin/sh
# Makes four numbered frames of a tiny animation in the current directory:
# frame.0001.ppm to frame.0004.ppm, 2x2 pixel images whose colour fades from
# red to blue.  Then, for example:
#
#   quendo -s 1 -e 4 -c "mv frame.????.ppm out_??.ppm"
#       renames them to out_01.ppm ... out_04.ppm
#   quendo -s 1 -e 4 -S 5 -R -c "ln -s out_??.ppm loop_##.ppm"
#       links out_01.ppm ... out_04.ppm as loop_08.ppm ... loop_05.ppm, so that
#       out_01 ... out_04 followed by loop_05 ... loop_08 plays forth and back.
set -e
for n in 1 2 3 4; do
    red=$((255 - (n - 1) * 85))
    blue=$(((n - 1) * 85))
    {
        echo "P3"
        echo "2 2"
        echo "255"
        for px in 1 2 3 4; do echo "$red 0 $blue"; done
    } > "$(printf 'frame.%04d.ppm' "$n")"
done
