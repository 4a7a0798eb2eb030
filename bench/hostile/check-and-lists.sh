#!/usr/bin/env bash
# Peak resident memory, CPU and output size of `velmora-cli check` and of
# reading list files (`velmora-cli copy --list`, the reader "导入列表" uses
# too) under hostile files, one process per case, timed with /usr/bin/time -v.
# Nothing reaches the network: the credentials are an own credential
# document (setup --app-key), and every list case ends before a job starts.
# Prints one table row per case. Expects a build in build/ (or VELMORA_CLI).
# CASES="fifo commas20" runs only those; KEEP=1 keeps the files.
set -euo pipefail
cd "$(dirname "$0")/../.."

CLI=${VELMORA_CLI:-build/bin/velmora-cli}
WORK=$(mktemp -d /tmp/velmora-check-bench.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
want() { [ -z "${CASES:-}" ] || [[ " $CASES " == *" $1 "* ]]; }

# The layout-5 header as the program writes it, GBK.
header() {
  printf 'version 1.00%s\r\n' "$(printf ',%.0s' $(seq 1 46))"
  printf 'title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,has_warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,has_discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,skuProps,inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,navigation_type,user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame,features,item_size,item_weight\r\n'
  printf '宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,账户名称,宝贝状态,闪电发货,新品,食品专项,尺码库,物流体积,物流重量\r\n' |
    iconv -f UTF-8 -t GBK
}

# One record in UTF-8 (the callers turn their records into GBK); $1 its ID,
# $2 its picture column, $3 its description.
record() {
  printf '"连衣裙 夏季新款 %s",50010850,"1,2",1,"","",1,99.50,0,20,7,1,10,20,15,0,0,1,0,"","%s",";",0,0,"",instock,,0,"%s","",";","","","",";",0,%s,0,2,,1,0,0,,"",,\r\n' \
    "$1" "$3" "$2" "$1"
}
gbk() { iconv -f UTF-8 -t GBK; }

measure() {  # NAME FILE-SIZE-TEXT COMMAND...
  local name=$1 size=$2
  shift 2
  local status=0
  /usr/bin/time -v -o "$WORK/$name.time" "$@" > "$WORK/$name.out" 2> "$WORK/$name.err" || status=$?
  local rss user sys wall
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/$name.time")
  user=$(sed -n 's/.*User time (seconds): //p' "$WORK/$name.time")
  sys=$(sed -n 's/.*System time (seconds): //p' "$WORK/$name.time")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/$name.time")
  printf '| %s | %s | %s | %.2f s | %s | %.1f MB | %s B | %s |\n' "$name" "$size" "$status" \
    "$(echo "$user + $sys" | bc)" "$wall" "$(echo "scale=1; $rss / 1024" | bc)" \
    "$(stat -c %s "$WORK/$name.out")" "$(cat "$WORK/$name.out" "$WORK/$name.err" | tail -n 1 | sed "s|$WORK/||")"
}

mb() { echo "$(echo "scale=1; $(stat -c %s "$1") / 1048576" | bc) MiB"; }

echo "| case | file | status | CPU | wall | peak RSS | stdout | last line |"
echo "|---|---|---|---|---|---|---|---|"

# check ---------------------------------------------------------------------
if want fifo; then mkfifo "$WORK/fifo.csv"; measure fifo "FIFO" timeout 20 "$CLI" check "$WORK/fifo.csv"; fi
want zero && measure zero "/dev/zero" timeout 20 "$CLI" check /dev/zero
if want big; then
  truncate -s 300M "$WORK/big.csv"
  measure big "300 MiB (sparse)" "$CLI" check "$WORK/big.csv"
fi
if want good; then  # 1000 clean records: the baseline
  { header; for i in $(seq 1 1000); do record "$((5000 + i))" "" '<p>纯棉面料，舒适透气</p>'; done | gbk; } > "$WORK/good.csv"
  measure good "$(mb "$WORK/good.csv") (1000 items)" "$CLI" check "$WORK/good.csv"
fi
if want utf8; then
  { header | iconv -f GBK -t UTF-8; for i in $(seq 1 1000); do record "$((5000 + i))" "" '<p>纯棉面料，舒适透气</p>'; done; } > "$WORK/utf8.csv"
  measure utf8 "UTF-8 copy of good" "$CLI" check "$WORK/utf8.csv"
fi
if want commas20; then  # the probe's 20 MB line of commas
  { header; head -c 20000000 /dev/zero | tr '\0' ','; printf '\r\n'; } > "$WORK/commas20.csv"
  measure commas20 "20 MB line of commas" "$CLI" check "$WORK/commas20.csv"
fi
if want commas250; then
  { header; head -c 250000000 /dev/zero | tr '\0' ','; printf '\r\n'; } > "$WORK/commas250.csv"
  measure commas250 "$(mb "$WORK/commas250.csv") line of commas" "$CLI" check "$WORK/commas250.csv"
fi
if want pictures8; then  # the probe's 8 MiB of picture entries in one item
  { header; record 5001 "$(head -c 8388608 /dev/zero | tr '\0' 'x' | sed 's/xxxxxxxx/a:1:0:|;/g')" '<p>纯棉面料，舒适透气</p>' | gbk; } > "$WORK/pictures8.csv"
  measure pictures8 "$(mb "$WORK/pictures8.csv") of picture entries" "$CLI" check "$WORK/pictures8.csv"
fi
if want field250; then  # one description field just under the cap
  { header; record 5001 "" "@DESC@" | gbk; } > "$WORK/field250.tmpl"
  python3 -c 'import sys; a, b = open(sys.argv[1], "rb").read().split(b"@DESC@"); o = open(sys.argv[2], "wb"); o.write(a); [o.write(b"d" * 10**6) for _ in range(250)]; o.write(b)' \
    "$WORK/field250.tmpl" "$WORK/field250.csv"
  measure field250 "$(mb "$WORK/field250.csv"), one field" "$CLI" check "$WORK/field250.csv"
fi
if want descpaths; then  # a description of two million different missing pictures
  { header; record 5001 "" "$(seq 1 2000000 | sed 's|^|file://p|' | tr '\n' ' ')" | gbk; } > "$WORK/descpaths.csv"
  measure descpaths "$(mb "$WORK/descpaths.csv"), 2M description paths" "$CLI" check "$WORK/descpaths.csv"
fi
if want findings; then  # 2000 items of 30 findings each
  { header; for i in $(seq 1 2000); do record "$((5000 + i))" "$(printf 'gone%s:1:0:|;' $(seq 1 30))" 'x'; done | gbk; } > "$WORK/findings.csv"
  measure findings "$(mb "$WORK/findings.csv"), 2000×31 findings" "$CLI" check "$WORK/findings.csv"
fi

# list files ----------------------------------------------------------------
HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR"
"$CLI" --home "$HOME_DIR" setup --app-key 2345 --app-secret 0123456789abcdefABCDEF0123456789 > /dev/null
list_case() {  # NAME FILE-SIZE-TEXT LIST
  measure "$1" "$2" "$CLI" --home "$HOME_DIR" copy --list "$3" --out "$WORK/out.csv"
}
if want bars-lines; then
  python3 -c 'import sys; open(sys.argv[1], "wb").write(b"||||||||\r\n" * (64 * 1024 * 1024 // 10))' "$WORK/bars-lines.txt"
  list_case bars-lines "$(mb "$WORK/bars-lines.txt") of \"||||||||\" lines" "$WORK/bars-lines.txt"
fi
if want bars-line; then
  python3 -c 'import sys; open(sys.argv[1], "wb").write(b"|" * (64 * 1024 * 1024))' "$WORK/bars-line.txt"
  list_case bars-line "64 MiB, one line of \"|\"" "$WORK/bars-line.txt"
fi
if want list-zero; then list_case list-zero "/dev/zero" /dev/zero; fi
if want secret; then
  measure secret "endless first line on stdin" sh -c "yes aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa | tr -d '\\n' | '$CLI' --home '$HOME_DIR' setup --app-key 2345 --app-secret -"
fi
