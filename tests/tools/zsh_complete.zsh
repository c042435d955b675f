# zsh_complete.zsh FUNCTIONS LINE...: for each LINE, typed at one interactive zsh (the completion
# functions of the directory FUNCTIONS first in its path) and completed with Tab, the candidates
# its completion system offers: one line each, sorted. compadd is wrapped to write down what the
# completion functions add, and Tab's widget writes a mark when it is done, so each step waits
# for zsh and not for a clock (zsh drops keys typed ahead of a completion).
function_dir=$1
shift
out=$(mktemp)
zmodload zsh/zpty || exit 2
zpty shell zsh -f -i
# compinit removes its dump file when told to write none: it gets one of its own.
zpty -w shell "fpath=(${(q)function_dir} \$fpath); autoload -Uz compinit; compinit -u -D -d ${(q)out}.dump"
zpty -w shell "PROMPT=''; zstyle ':completion:*' menu no"
zpty -w shell "compadd() { if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi; local -a hits; builtin compadd -A hits \"\$@\"; (( \$#hits )) && print -rl -- \$hits >> ${(q)out}; builtin compadd \"\$@\" }"
zpty -w shell "_sfx_complete() { _main_complete; print -r -- '<<done>>' >> ${(q)out} }; zle -C sfx-complete complete-word _sfx_complete; bindkey '^I' sfx-complete"
zpty -w shell "print -r -- '<<done>>' >> ${(q)out}"

# Waits until the output holds n marks.
wait_for_marks() {
  local count
  for i in {1..500}; do
    count=$(grep -c '<<done>>' $out 2> /dev/null)
    (( ${count:-0} >= $1 )) && return
    sleep 0.02
  done
}
marks=1
wait_for_marks $marks
for line in "$@"; do
  zpty -w -n shell "$line"$'\t'
  wait_for_marks $(( ++marks ))
  zpty -w -n shell $'\x15' # Ctrl-U: the line is empty again
done
zpty -d shell

local -a words
local first=1
while IFS= read -r word; do
  if [[ $word == '<<done>>' ]]; then
    (( first )) || print -r -- ${(j: :)${(ou)words}}
    first=0
    words=()
  else
    words+=($word)
  fi
done < $out
rm -f $out $out.dump
