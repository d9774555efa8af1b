# The upload-list conversion as a user might write it in awk: mawk -f sendlist.awk IN > OUT
BEGIN { ORS = "\r\n"; state = "scan" }
{ gsub(/\r/, "") }
state == "scan" { if ($0 ~ /^\*U/ && $0 !~ /^\*UM/) { pass = $0 ~ /^\*UF/ ? 2 : 1; state = "board" } next }
state == "board" { print "Board\t" substr($0, 2, 2); state = "pass"; next }
state == "pass" { if (--pass == 0) state = "file"; next }
state == "file" { print "File\t" $0; state = "comment"; next }
state == "comment" { print "Comment\t" $0; print "{"; state = "block"; next }
state == "block" { if (substr($0, 1, 1) == ".") { print "}"; state = "scan" } else print }
