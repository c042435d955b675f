# A whole installation against the peers' extraction, seconds on a log scale (lower is better).
# Called by bench/run: gnuplot -e "datafile='install.dat'; outfile='install.png'" bench/install.gp
# Columns of the data: set, sfxkit installer, lhasa x, makeself --target, unzip, tar -xzf.
set terminal pngcairo size 960,520 font "DejaVu Sans,11"
set output outfile
set title "A whole installation: seconds (log scale, lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set ylabel "seconds"
set grid ytics
set key outside right top
plot datafile using 2:xtic(1) title "sfxkit installer" lc rgb "#1f4e9c", \
     '' using 3 title "lhasa x" lc rgb "#c0504d", \
     '' using 4 title "makeself --target" lc rgb "#6a9a3a", \
     '' using 6 title "tar -xzf" lc rgb "#e8a33d", \
     '' using 5 title "unzip (zip -9)" lc rgb "#8064a2"
