# zsh -f tests/zsh_completions.zsh DIRECTORY LINE: prints the matches zsh's
# completion offers when Tab is typed after LINE, one a line, the functions of
# DIRECTORY first in fpath. An interactive zsh -f on a pseudo-terminal
# (zpty) loads compinit, then takes LINE and a Tab as typed.
zmodload zsh/zpty
dir=$1 line=$2 out=$(mktemp -d)
zpty z zsh -f -i
zpty -w z "PS1='>'; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
# Each match added is written out as well; the Tab key completes, then says so.
zpty -w z "compadd() { if [[ \${@[(I)-[OAD]*]} -eq 0 ]]; then local -a found; builtin compadd -O found \"\$@\"; print -rl -- \$found >> $out/matches; fi; builtin compadd \"\$@\"; }"
zpty -w z "capture-complete() { zle complete-word; print -r -- done > $out/done; }; zle -N capture-complete; bindkey '^I' capture-complete"
# Keys typed before that shell has read the lines above would reach its
# line editor before compinit: the line is typed once it says it is ready.
zpty -w z "print -r -- ready > $out/ready"
waited=0
while [[ ! -e $out/ready ]] && (( waited++ < 300 )); do sleep 0.1; done
zpty -w -n z "$line"$'\t'
while [[ ! -e $out/done ]] && (( waited++ < 300 )); do sleep 0.1; done
zpty -d z
if [[ ! -e $out/done ]]; then
  print -u2 "no completion happened"
  rm -rf $out
  exit 1
fi
if [[ -e $out/matches ]]; then sort -u $out/matches; fi
rm -rf $out
