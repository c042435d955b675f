# Decode throughput, one cluster of bars per data set (MB/s of output, higher is better).
# Called by bench/run: gnuplot -e "datafile='decode.dat'; outfile='decode.png'" bench/decode.gp
# Columns of the data: set, sfxkit verify, lhasa t, jlha t, 7-Zip t, bsdtar, decoder alone.
set terminal pngcairo size 960,520 font "DejaVu Sans,11"
set output outfile
set title "Decoding the same -lh5- streams: MB/s of output (higher is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set ylabel "MB/s"
set yrange [0:*]
set grid ytics
set key outside right top
plot datafile using 7:xtic(1) title "sfxkit: decoder alone" lc rgb "#1f4e9c", \
     '' using 2 title "sfxkit verify" lc rgb "#4f8fe0", \
     '' using 3 title "lhasa t" lc rgb "#c0504d", \
     '' using 4 title "jlha t" lc rgb "#e8a33d", \
     '' using 5 title "7-Zip t" lc rgb "#6a9a3a", \
     '' using 6 title "bsdtar -xO" lc rgb "#8064a2"
