# The download-list making as a user might write it in awk: mawk -v prefix=NET -f fetchlist.awk NET.UP
BEGIN { ORS = "\r\n"; text = prefix "_UP.TXT"; list = prefix "DOWN.APP"; state = "text" }
{ gsub(/\r/, "") }
state == "text" {
  if ($0 ~ /^\\1..$/) { printf "Board\t%s\r\n", substr($0, 3, 2) > list; state = "first" } else print > text
  next
}
state == "first" { number = $0 + 0; printf "File\t%d", number > list; state = "next"; next }
{
  rest = substr($0, 2); steps = gsub(/S/, "S", rest)
  for (i = 0; i < steps; i++) printf ",%d", ++number > list
  if (substr($0, length($0), 1) == "Q") exit
  if (index(rest, "\\")) {
    while ((p = index(rest, "\\")) > 0) { printf "\r\n\r\nBoard\t%s\r\n", substr(rest, p + 2) > list; rest = substr(rest, p + 1) }
    state = "first"
    next
  }
  number = substr($0, 2 + steps) + 0
  printf ",%d", number > list
}
END { if (state != "text") printf "\r\n\r\n" > list }
