# The board-log conversion as a user might write it in awk (the texts in ASCII; the shape and the bytes of
# work are the tool's): mawk -f boardlog.awk IN > OUT
BEGIN { ORS = "\r\n"; state = "seek"; print "\033[32mB100 -------- \033[m----------< Binary board >-----------" }
{ gsub(/\r/, "") }
/^\033\[32m#/ {
  if (length($0) < 45) {
    number = substr($0, 8, 2); tag = substr($0, 11, 8); title = substr($0, 23, 20)
    print "\033[32mB1" number " F" number "      \033[m" title " ::::: (" tag ")"
    state = "group"
  } else state = "seek"
  next
}
state == "seek" { next }
state == "block" { print; if (substr($0, 1, 2) == "-\t") state = "group"; next }
$0 == "" { print ""; state = "seek"; next }
state == "entry" && substr($0, 1, 2) == "-\t" { print; state = "block"; next }
{
  k = index($0, "k"); if (k == 0) k = length($0) + 1
  size = k > 18 ? substr($0, 18, k - 18) : ""
  comment = substr($0, k == 22 ? 33 : 32)
  print "\033[36mS[B1" number "]<" title " ::::: (" tag ")> [ " substr($0, 1, 3) "/9999] 97/07/10  0:07:10: NoReply\033[33m"
  print "*SysOp*(SysOp)[\033[36;7m" comment "\033[33m]\033[m"
  print "[" substr($0, 5, 12) "]  " size "KB"
  print ""
  state = "entry"
}
END { print ""; print "\033[mThanks!"; print "" }
