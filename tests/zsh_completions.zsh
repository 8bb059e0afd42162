# zsh -f capture.zsh DIRECTORY LINE: prints the matches zsh's completion
# offers for LINE, one a line, with the functions of DIRECTORY first in fpath.
zmodload zsh/zpty
dir=$1 line=$2 out=$(mktemp -d)
zpty z zsh -f -i
zpty -w z "PS1='>'; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
# Each match added is written out as well; the Tab key completes, then says so.
zpty -w z "compadd() { if [[ \${@[(I)-[OAD]*]} -eq 0 ]]; then local -a found; builtin compadd -O found \"\$@\"; print -rl -- \$found >> $out/matches; fi; builtin compadd \"\$@\"; }"
zpty -w z "capture-complete() { zle complete-word; print -r -- done > $out/done; }; zle -N capture-complete; bindkey '^I' capture-complete"
zpty -w z "print -r -- ready > $out/ready"
waited=0
while [[ ! -e $out/ready ]] && (( waited++ < 100 )); do sleep 0.1; done
zpty -w -n z "$line"$'\t'
while [[ ! -e $out/done ]] && (( waited++ < 200 )); do sleep 0.1; done
zpty -d z
[[ -e $out/done ]] || { print -u2 "no completion happened"; rm -rf $out; exit 1 }
[[ -e $out/matches ]] && sort -u $out/matches
rm -rf $out
