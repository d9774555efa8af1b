# Makes the Windows form of a manual page: every section of the page that the Windows file replaces (a line
# '.\" replaces NAME' before its own text) is written as the Windows file has it, "@TOOL@" and "@EXT@" in it
# set to the tool's name and extension; the other sections stay as they are.
#   awk -v tool=sendlist -v ext=PAD -f manual.awk sections.man sendlist.1
FNR == NR {
  if ($0 ~ /^\.\\" replaces /) {
    name = substr($0, 14)
    next
  }
  if (name != "") {
    gsub(/@TOOL@/, tool)
    gsub(/@EXT@/, ext)
    text[name] = text[name] $0 "\n"
  }
  next
}
/^\.SH / {
  section = substr($0, 5)
  gsub(/"/, "", section)
  skipping = section in text
  if (skipping) printf "%s", text[section]
}
!skipping { print }
