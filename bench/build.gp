# Size against time of making an archive of the corpus: sfxkit build at every level, jlha
# (-lh5-), gzip -9 and xz -6 for reference. Lower and further left is better.
# Called by bench/run: gnuplot -e "datafile='build.dat'; outfile='build.png'" bench/build.gp
# Columns of the data: tool (quoted), wall seconds, size in MB.
set terminal pngcairo size 960,560 font "DejaVu Sans,11"
set output outfile
set title "Building from the corpus: size against wall time (lower left is better)"
set logscale x 2
set xlabel "wall time, s (log scale)"
set ylabel "size, MB"
set grid
set key top right
is_ours(t) = strstrt(t, "sfxkit") == 1
plot datafile using 2:(is_ours(strcol(1)) ? $3 : 1/0) with linespoints pt 7 ps 1.4 lc rgb "#1f4e9c" title "sfxkit build -1 ... -9", \
     '' using 2:(is_ours(strcol(1)) ? 1/0 : $3) with points pt 5 ps 1.4 lc rgb "#c0504d" title "jlha, gzip -9, xz -6", \
     '' using 2:3:1 with labels offset char 0.8,0.8 left font ",9" notitle
